#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::CompleteConfig;
using testing::Harness;
using testing::Instruction;
using testing::Outcome;
using namespace std::chrono_literals;

FixturePayload Unit(const std::string& uid, const std::string& unit, int32_t channel) {
    FixturePayload device = testing::Device(uid, channel);
    device.fields["Unit Number"] = unit;
    return device;
}

InstructionApplyResult Applied(const std::string& id, const std::string& uid, const std::string& field) {
    InstructionApplyResult outcome = Outcome(id, uid, "applied");
    outcome.fields.push_back({field, FieldStatus::Applied, "42", "", "42", true});
    return outcome;
}

// Starts sync on a drawing whose field mapping names Channel and Unit
// Number, and completes the first (observing) run.
void StartOnNamedDrawing(Harness& h) {
    DocumentSyncConfig config = CompleteConfig(false);
    config.vw_field_mapping = {{"channel", "Channel"}, {"unit_number", "Unit Number"}, {"purpose", "Purpose"}};
    h.StoreConfig(config);
    h.host.lighting_devices = {Unit("u-1", "1", 101), Unit("u-2", "2", 102), Unit("u-3", "3", 103)};
    h.sync().StartSync();
    ASSERT_TRUE(h.WaitForNextResult());
    ASSERT_TRUE(h.sync().CollectRunResult());
}

void RunAndCollect(Harness& h, const std::string& trigger, testing::ScriptedRuns::Handler handler = {}) {
    h.runs.Then(std::move(handler));
    ASSERT_TRUE(h.sync().RequestSync(trigger));
    ASSERT_TRUE(h.WaitForNextResult());
    ASSERT_TRUE(h.sync().CollectRunResult());
}

testing::ScriptedRuns::Handler Pulls(std::vector<ApplyInstruction> instructions) {
    return [instructions](SyncRunResult& result) {
        result.handshake.session_id = "session-secret";
        result.instructions = instructions;
        result.apply_batch = BuildApplyBatch(instructions, result.config.vw_field_mapping);
    };
}

// One entry per run that changed something, in the log only: a run that
// applied names the devices as the last observation read them, a run that
// sent local edits names those, and a run with neither adds nothing.
TEST(SyncLogAccount, OneEntryPerRunThatChangedSomethingAndNoneOtherwise) {
    Harness h;
    StartOnNamedDrawing(h);
    EXPECT_TRUE(h.host.sync_log_entries.empty()) << "the first observation reports no edits";

    // The instruction names no Unit Number: the name comes from the drawing.
    h.host.apply_result.instruction_results = {Applied("i-1", "u-2", "Channel")};
    RunAndCollect(h, "manual", Pulls({Instruction("i-1", "u-2")}));
    ASSERT_EQ(h.host.apply_calls.size(), 1u);
    EXPECT_EQ(h.host.sync_log_entries,
              std::vector<std::string>{"Applied 1 change from Rigbinder: Unit 2 (Channel)."});

    // Nothing pulled, nothing edited.
    h.host.apply_result = {};
    RunAndCollect(h, "manual");
    // Pulled, but the drawing already held it.
    h.host.apply_result.instruction_results = {Outcome("i-2", "u-3", "already_current")};
    RunAndCollect(h, "manual", Pulls({Instruction("i-2", "u-3")}));
    EXPECT_EQ(h.host.sync_log_entries.size(), 1u);

    h.host.apply_result = {};
    h.host.lighting_devices[0].fields["Purpose"] = "Spot";
    h.host.lighting_devices[2].fields["Purpose"] = "Spot";
    RunAndCollect(h, "timer");
    ASSERT_EQ(h.runs.Inputs().back().locally_changed_uids.size(), 2u);
    ASSERT_EQ(h.host.sync_log_entries.size(), 2u);
    EXPECT_EQ(h.host.sync_log_entries[1], "Sent 2 changed Lighting Devices to Rigbinder: Unit 1, Unit 3.");

    for (const auto& message : h.Messages()) {
        EXPECT_EQ(message.find("Applied"), std::string::npos) << message;
        EXPECT_EQ(message.find("Sent"), std::string::npos) << message;
    }
    for (const auto& entry : h.host.sync_log_entries) {
        EXPECT_EQ(entry.find(testing::kApiKey), std::string::npos) << entry;
        EXPECT_EQ(entry.find("session-secret"), std::string::npos) << entry;
    }
}

// A creation that waits for the host's geometry is told once, when it is
// complete, with its final outcome.
TEST(SyncLogAccount, AParkedApplyIsToldOnceWhenItCompletes) {
    Harness h;
    StartOnNamedDrawing(h);
    h.host.apply_handler = [](const std::vector<FixturePayload>& batch) {
        ApplyResult apply;
        InstructionApplyResult outcome =
            Outcome("i-1", batch[0].vectorworks_uid, batch[0].creation_recheck ? "applied" : "pending_geometry");
        outcome.created_vectorworks_uid = "u-new";
        apply.instruction_results = {outcome};
        return apply;
    };
    ApplyInstruction create = Instruction("i-1", "rb-pending-1", "create_object");
    create.field_keys = {"channel", "unit_number"};
    create.payload.values = {{"Channel", "120"}, {"Unit Number", "9"}};
    h.runs.Then(Pulls({create}));
    ASSERT_TRUE(h.sync().RequestSync("manual"));
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    ASSERT_TRUE(h.sync().CurrentPendingApply().has_value());
    EXPECT_TRUE(h.host.sync_log_entries.empty());

    h.clock.Advance(100ms);
    h.sync().OnIdle();
    EXPECT_FALSE(h.sync().CurrentPendingApply().has_value());
    EXPECT_EQ(h.host.sync_log_entries,
              std::vector<std::string>{"Applied 1 change from Rigbinder: 1 Lighting Device created (Unit 9)."});
}

// The log is an account of the sync, not part of it: a host that refuses the
// entry changes nothing of the run's outcome.
TEST(SyncLogAccount, ARefusedEntryLeavesTheRunAsItWas) {
    struct RefusingHost : FakeHost {
        void AppendSyncLogEntry(const std::string&) override { throw std::runtime_error("log refused"); }
    };
    RefusingHost host;
    ManualSyncClock clock;
    testing::ScriptedRuns runs;
    SyncControllerOptions options;
    options.clock = &clock;
    options.run_steps = runs.Steps();
    const auto worker = std::make_shared<testing::SteppedExecutor>();
    options.executor = worker;
    SyncController controller(host, std::move(options));
    SaveDocumentSyncConfig(host, CompleteConfig(false));
    controller.StartSync();
    worker->Join();  // runs the start run
    ASSERT_TRUE(controller.CollectRunResult());

    host.apply_result.instruction_results = {Applied("i-1", "u-1", "Channel")};
    runs.Then(Pulls({Instruction("i-1", "u-1")}));
    ASSERT_TRUE(controller.RequestSync("manual"));
    worker->Join();
    EXPECT_TRUE(controller.CollectRunResult());
    EXPECT_EQ(host.apply_calls.size(), 1u);
    EXPECT_EQ(controller.Schedule().consecutive_failures, 0);
    EXPECT_TRUE(controller.Schedule().has_pending_trigger);
    EXPECT_EQ(controller.Schedule().pending_trigger, "apply_ack");
}

}  // namespace
}  // namespace RGSync

namespace RGSync {
namespace {

using testing::Harness;
using testing::Instruction;
using testing::Outcome;

// The show hands out again a deletion this drawing carried out before its
// acknowledgement arrived; the controller answers it with the outcome it
// kept and changes nothing. The log tells only what the run did to the
// drawing: no entry for the answer alone, and beside a change the run did
// carry out, that change, named as what it was.
TEST(SyncLogAccount, AnAnswerFromAKeptOutcomeIsNotToldAsAppliedAgain) {
    struct Case {
        const char* name;
        bool with_update;
        std::vector<std::string> second_entries;
    };
    const Case cases[] = {
        {"handed out again alone", false, {}},
        {"handed out again before an update", true, {"Applied 1 change from Rigbinder: Unit 3 (Channel)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        StartOnNamedDrawing(h);
        h.host.apply_handler = [](const std::vector<FixturePayload>& batch) {
            ApplyResult apply;
            for (const FixturePayload& payload : batch) {
                if (payload.operation == "delete_object") {
                    InstructionApplyResult deleted = Outcome(payload.instruction_id, payload.vectorworks_uid, "applied");
                    deleted.message = "Vectorworks object was deleted.";
                    apply.instruction_results.push_back(deleted);
                } else {
                    apply.instruction_results.push_back(Applied(payload.instruction_id, payload.vectorworks_uid, "Channel"));
                }
            }
            return apply;
        };
        ApplyInstruction deletion = Instruction("d-1", "u-2", "delete_object");
        deletion.payload.values.clear();
        RunAndCollect(h, "manual", Pulls({deletion}));
        ASSERT_EQ(h.host.sync_log_entries,
                  std::vector<std::string>{"Applied 1 change from Rigbinder: 1 Lighting Device deleted (Unit 2)."});

        std::vector<ApplyInstruction> again = {deletion};
        if (c.with_update) again.push_back(Instruction("i-2", "u-3"));
        RunAndCollect(h, "manual", Pulls(again));
        ASSERT_EQ(h.host.apply_calls.size(), c.with_update ? 2u : 1u) << "the deletion is not carried out again";
        const std::vector<std::string> second(h.host.sync_log_entries.begin() + 1, h.host.sync_log_entries.end());
        EXPECT_EQ(second, c.second_entries);
    }
}

}  // namespace
}  // namespace RGSync
