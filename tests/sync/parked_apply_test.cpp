#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "sync/controller_harness.h"
#include "sync/parked_apply.h"

namespace RGSync {
namespace {

using testing::Harness;
using testing::Instruction;
using testing::Outcome;
using namespace std::chrono_literals;

FieldApplyResult Field(const std::string& name, const std::string& status, const std::string& message = {}) {
    FieldApplyResult field;
    field.vw_field = name;
    field.status = testing::FieldStatusNamed(status);
    field.message = message;
    return field;
}

// c1 repairs device D in place (it waits for geometry); what else the batch
// did decides which of c1's fields its re-check may find written since.
TEST(CreationRechecks, FieldsWrittenLaterInTheBatchAreNamedPerObject) {
    InstructionApplyResult earlier = Outcome("u0", "D", "applied");
    earlier.fields = {Field("Purpose", "applied")};
    InstructionApplyResult c1 = Outcome("c1", "U-planned", "pending_geometry");
    c1.created_vectorworks_uid = "D";
    c1.fields = {Field("Channel", "applied"), Field("Rotation", "applied"), Field("Gel", "field_missing", "gone"),
                 Field("Position", "applied")};
    // Position: the host did not hold it right after the write.
    c1.controller.fields_held_when_written = {"Channel", "Rotation"};
    InstructionApplyResult u2 = Outcome("u2", "D", "applied");
    u2.fields = {Field("Channel", "applied"), Field("Color", "already_current"), Field("Unit Number", "not_retained"),
                 Field("Position", "applied")};
    InstructionApplyResult other = Outcome("u3", "E", "applied");
    other.fields = {Field("Rotation", "applied")};
    ApplyResult first_pass;
    first_pass.instruction_results = {earlier, c1, u2, other};

    const WrittenLaterInBatch written = FieldsWrittenLaterInBatch(first_pass);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.at("c1"), std::vector<std::string>{"Channel"})
        << "not an earlier write, not a field left as it was or not held, not another object, "
           "not a field c1 wrote and the host never held";

    FixturePayload payload;
    payload.instruction_id = "c1";
    payload.vectorworks_uid = "U-planned";
    payload.operation = "create_object";
    payload.values = {{"Channel", "150"}, {"Rotation", "22.5"}, {"Gel", "R02"}, {"Position", "FOH"}};
    {
        const std::vector<FixturePayload> recheck = BuildCreationRechecks({payload}, first_pass, written);
        ASSERT_EQ(recheck.size(), 1u);
        EXPECT_TRUE(recheck[0].creation_recheck);
        EXPECT_EQ(recheck[0].vectorworks_uid, "D");
        EXPECT_EQ(recheck[0].recheck_missing_fields,
                  (std::vector<std::pair<std::string, std::string>>{{"Gel", "gone"}}));
        std::vector<std::string> overwritten = recheck[0].recheck_overwritten_fields;
        std::sort(overwritten.begin(), overwritten.end());
        EXPECT_EQ(overwritten, (std::vector<std::string>{"Channel"})) << "Position was never held";
    }
}

// Through the controller: the re-check it sends names the fields that a later
// instruction of the batch wrote and, once the drawing reported an edit after
// the batch was applied, the fields the first pass found held right after
// writing them. A field the host did not hold even then is never excused by
// an edit (the edit may have touched any device, and a value the host did not
// keep must not pass for a newer write).
TEST(CreationRechecks, TheControllersRecheckKnowsWhatMayHaveChangedSince) {
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "the user edited while the creation waited" : "no edit");
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        std::vector<FixturePayload> rechecks;
        h.host.apply_handler = [&](const std::vector<FixturePayload>& batch) {
            ApplyResult apply;
            if (batch[0].creation_recheck) {
                rechecks = batch;
                apply.instruction_results = {Outcome("c1", batch[0].vectorworks_uid, "applied")};
                return apply;
            }
            InstructionApplyResult c1 = Outcome("c1", "U-planned", "pending_geometry");
            c1.created_vectorworks_uid = "D";
            c1.fields = {Field("Channel", "applied"), Field("Purpose", "applied"), Field("Color", "applied")};
            c1.controller.fields_held_when_written = {"Channel", "Purpose"};
            InstructionApplyResult u2 = Outcome("u2", "D", "applied");
            u2.fields = {Field("Channel", "applied")};
            apply.instruction_results = {c1, u2};
            return apply;
        };
        ApplyInstruction c1 = Instruction("c1", "U-planned", "create_object");
        c1.payload.values = {{"Channel", "150"}, {"Purpose", "Wash"}, {"Color", "R02"}};
        ApplyInstruction u2 = Instruction("u2", "D");
        u2.payload.values = {{"Channel", "151"}};
        h.runs.Then([&](SyncRunResult& result) {
            result.instructions = {c1, u2};
            result.apply_batch = BuildApplyBatch(result.instructions, result.config.vw_field_mapping);
        });
        h.sync().RequestSync("manual");
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
        ASSERT_TRUE(h.sync().CurrentPendingApply().has_value());
        if (edited) h.sync().OnDrawingEdited("vw_edit");
        h.clock.Advance(100ms);
        h.sync().OnIdle();

        ASSERT_EQ(rechecks.size(), 1u);
        std::vector<std::string> overwritten = rechecks[0].recheck_overwritten_fields;
        std::sort(overwritten.begin(), overwritten.end());
        const std::vector<std::string> expected =
            edited ? std::vector<std::string>{"Channel", "Purpose"} : std::vector<std::string>{"Channel"};
        EXPECT_EQ(overwritten, expected);
    }
}

}  // namespace
}  // namespace RGSync

namespace RGSync {
namespace {

using testing::Harness;
using testing::Instruction;
using testing::Outcome;
using namespace std::chrono_literals;

// An update of D, carried out in an earlier run and not yet acknowledged, is
// handed out again before a creation that completes D in place. The update
// is answered with its kept outcome and writes nothing now: nothing of this
// batch wrote D's Channel after the creation did, so the creation's re-check
// may not take a changed Channel as replaced by a later write.
TEST(CreationRechecks, AnAnswerFromAKeptOutcomeIsNoLaterWriteOfTheBatch) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    std::vector<FixturePayload> rechecks;
    h.host.apply_handler = [&](const std::vector<FixturePayload>& batch) {
        ApplyResult apply;
        for (const FixturePayload& payload : batch) {
            if (payload.creation_recheck) {
                rechecks.push_back(payload);
                apply.instruction_results.push_back(Outcome("c1", payload.vectorworks_uid, "applied"));
            } else if (payload.operation == "create_object") {
                InstructionApplyResult c1 = Outcome("c1", "U-planned", "pending_geometry");
                c1.created_vectorworks_uid = "D";
                c1.fields = {Field("Channel", "applied")};
                c1.controller.fields_held_when_written = {"Channel"};
                apply.instruction_results.push_back(c1);
            } else {
                InstructionApplyResult u0 = Outcome("u0", "D", "applied");
                u0.fields = {Field("Channel", "applied")};
                apply.instruction_results.push_back(u0);
            }
        }
        return apply;
    };
    ApplyInstruction u0 = Instruction("u0", "D");
    u0.payload.values = {{"Channel", "140"}};
    ApplyInstruction c1 = Instruction("c1", "U-planned", "create_object");
    c1.payload.values = {{"Channel", "150"}};
    const auto pulls = [](std::vector<ApplyInstruction> instructions) {
        return [instructions](SyncRunResult& result) {
            result.instructions = instructions;
            result.apply_batch = BuildApplyBatch(result.instructions, result.config.vw_field_mapping);
        };
    };
    h.runs.Then(pulls({u0}));
    ASSERT_TRUE(h.sync().RequestSync("manual"));
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();

    h.runs.Then(pulls({u0, c1}));
    ASSERT_TRUE(h.sync().RequestSync("manual"));
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    ASSERT_EQ(h.host.apply_calls.size(), 2u);
    ASSERT_EQ(h.host.apply_calls.back().size(), 1u) << "u0 is answered with its kept outcome";
    ASSERT_TRUE(h.sync().CurrentPendingApply().has_value());
    h.clock.Advance(100ms);
    h.sync().OnIdle();

    ASSERT_EQ(rechecks.size(), 1u);
    EXPECT_TRUE(rechecks[0].recheck_overwritten_fields.empty());
}

}  // namespace
}  // namespace RGSync
