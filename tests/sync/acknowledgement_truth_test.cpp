#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/setting_keys.h"
#include "state/text_codes.h"
#include "sync/ack_rejection.h"
#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::Harness;
using testing::Instruction;
using testing::Outcome;
using namespace std::chrono_literals;

const char* kDocumentChanged = "Rigbinder Sync canceled because the document or settings changed.";

testing::ScriptedRuns::Handler Pulls(std::vector<ApplyInstruction> instructions, const std::string& pull_run = {}) {
    return [instructions, pull_run](SyncRunResult& result) {
        result.handshake.session_id = "s-1";
        result.instructions = instructions;
        result.pull.sync_run_id = pull_run;
        result.apply_batch = BuildApplyBatch(instructions, result.config.vw_field_mapping);
    };
}

// A run that delivers the stored acknowledgement first, as the worker does.
testing::ScriptedRuns::Handler DeliversThen(testing::ScriptedRuns::Handler then) {
    return [then](SyncRunResult& result) {
        if (!result.input.pending_ack_body.empty()) result.pending_ack_sent = true;
        if (then) then(result);
    };
}

std::string AckKey(Harness& h) {
    return MakeBindingSettingKey(h.Stored(), "pending_apply_ack");
}

std::optional<nlohmann::json> StoredAck(Harness& h, const std::string& key) {
    const auto found = h.host.settings.find(key);
    if (found == h.host.settings.end() || found->second.empty()) return std::nullopt;
    return nlohmann::json::parse(found->second);
}

void RunOnce(Harness& h, const std::string& trigger, testing::ScriptedRuns::Handler handler) {
    h.runs.Then(std::move(handler));
    ASSERT_TRUE(h.sync().RequestSync(trigger));
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
}

// The settings store keeps only UTF-8 text: a write of other bytes is refused,
// as the host does.
bool RefusesNonUtf8(FakeHost::Store, const std::string&, const std::string& value) {
    return HasInvalidUtf8(value);
}

ApplyInstruction Deletion(const std::string& id, const std::string& uid) {
    ApplyInstruction deletion = Instruction(id, uid, "delete_object");
    deletion.payload.values.clear();
    return deletion;
}

// The instruction handed out again was carried out once only, and its
// stored answer is the outcome it had.
void ExpectAnsweredOnceAsApplied(Harness& h, const std::string& id) {
    EXPECT_EQ(h.host.apply_calls.size(), 1u) << "carried out once";
    const auto answer = StoredAck(h, AckKey(h));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["acks"][0]["instruction_id"], id);
    EXPECT_EQ((*answer)["acks"][0]["status"], "applied");
}

// The show deletes U-1; the drawing deletes it; the host refuses to store the
// acknowledgement. The outcome is kept: stored on a later tick, or delivered
// from memory while the host still refuses; and when the instruction is
// handed out again (its lease ran out), it is answered with what it did, not
// carried out again as "object_missing".
TEST(KeptAcknowledgement, ARefusedStoreLosesNoAppliedOutcome) {
    for (const bool refused_for_good : {false, true}) {
        SCOPED_TRACE(refused_for_good ? "the host keeps refusing" : "the host refuses once");
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        const std::string key = AckKey(h);
        int refusals_left = refused_for_good ? 1000 : 1;
        h.host.write_fault = [&](FakeHost::Store, const std::string& written, const std::string&) {
            return written == key && refusals_left-- > 0;
        };
        const ApplyInstruction deletion = Deletion("d-1", "U-1");
        h.host.apply_handler = [](const std::vector<FixturePayload>& batch) {
            ApplyResult apply;
            for (const auto& payload : batch) {
                InstructionApplyResult entry = Outcome(payload.instruction_id, payload.vectorworks_uid, "applied");
                entry.message = "Vectorworks object was deleted.";
                apply.instruction_results.push_back(entry);
            }
            return apply;
        };
        RunOnce(h, "manual", Pulls({deletion}));
        ASSERT_EQ(h.host.apply_calls.size(), 1u);
        EXPECT_GT(h.host.refused_writes, 0);
        EXPECT_FALSE(StoredAck(h, key)) << "refused";
        EXPECT_EQ(h.sync().Schedule().consecutive_failures, 0) << "the run itself went through";

        // The delivering run; the service handed d-1 out again meanwhile.
        h.runs.Then(DeliversThen(Pulls({deletion})));
        h.sync().OnIdle();  // stores it again, and starts the delivering run
        if (!refused_for_good) {
            const auto stored = StoredAck(h, key);
            ASSERT_TRUE(stored);
            EXPECT_EQ((*stored)["acks"][0]["status"], "applied");
        }
        ASSERT_TRUE(h.WaitForNextResult());
        // The idle tick may have collected it and started another run already.
        SyncRunInput delivering;
        for (const SyncRunInput& input : h.runs.Inputs()) {
            if (input.trigger == "apply_ack") delivering = input;
        }
        ASSERT_FALSE(delivering.pending_ack_body.empty());
        EXPECT_EQ(nlohmann::json::parse(delivering.pending_ack_body)["acks"][0]["status"], "applied");
        h.sync().CollectRunResult();

        EXPECT_EQ(h.host.apply_calls.size(), 1u) << "carried out once";
        h.host.write_fault = nullptr;
        h.sync().OnIdle();
        const auto answer = StoredAck(h, key);
        ASSERT_TRUE(answer);
        EXPECT_NE(h.host.settings[key], delivering.pending_ack_body) << "a new body, for the new hand-out";
        EXPECT_EQ((*answer)["acks"][0]["instruction_id"], "d-1");
        EXPECT_EQ((*answer)["acks"][0]["status"], "applied");
        EXPECT_EQ((*answer)["acks"][0]["message"], "Vectorworks object was deleted.");
    }
}

// A value read back from the drawing that is not UTF-8 keeps the body
// storable: such bytes become U+FFFD, and the rest of the body is as built.
TEST(KeptAcknowledgement, AReadBackValueThatIsNotUtf8KeepsTheBodyStorable) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.host.write_fault = RefusesNonUtf8;
    InstructionApplyResult entry = Outcome("i-1", "u-1", "applied");
    FieldApplyResult field;
    field.vw_field = "Purpose";
    field.status = FieldStatus::Applied;
    field.value = "Wash";
    field.observed_value = "Wa\xff\xfe" "sh \xc3\xa9";
    field.has_observed_value = true;
    entry.fields = {field};
    h.host.apply_result.instruction_results = {entry};
    RunOnce(h, "manual", Pulls({Instruction("i-1", "u-1")}));

    EXPECT_EQ(h.host.refused_writes, 0);
    const auto ack = StoredAck(h, AckKey(h));
    ASSERT_TRUE(ack);
    EXPECT_EQ((*ack)["acks"][0]["fields"][0]["observed_value"], "Wa\xef\xbf\xbd\xef\xbf\xbdsh \xc3\xa9");
    EXPECT_EQ((*ack)["acks"][0]["status"], "applied");
}

// A run that delivered the stored acknowledgement and then was stopped, or
// whose document stopped being the active one, still clears it: otherwise
// the next Start (or reopening) sends it once more.
TEST(KeptAcknowledgement, ADroppedRunThatDeliveredTheAcknowledgementClearsIt) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> drop;
    };
    const Case cases[] = {
        {"Stop Sync", [](Harness& h) { h.sync().StopSync(); }},
        {"document closed", [](Harness& h) { h.sync().OnDocumentClosed(); }},
        {"another document active",
         [](Harness& h) {
             h.host.document_identity = "/shows/other.vwx";
             h.sync().OnDocumentActivated();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        const std::string key = AckKey(h);
        h.host.settings[key] = R"({"acks":["delivered"]})";
        h.runs.Then([&](SyncRunResult& result) {
            result.pending_ack_sent = !result.input.pending_ack_body.empty();
            h.Hold();
        });
        h.sync().RequestSync("manual");
        ASSERT_TRUE(h.StepToHold()) << "delivered before it is dropped";
        c.drop(h);
        ASSERT_TRUE(h.WaitForNextResult());
        ASSERT_EQ(h.runs.Inputs().back().pending_ack_body, R"({"acks":["delivered"]})");
        h.sync().CollectRunResult();
        EXPECT_EQ(h.host.settings[key], "");
    }
}

// Every untitled drawing has the identity "active-document". A run, or a
// parked apply, of one untitled drawing is not completed in another: nothing
// is applied or re-checked there, and the second drawing never gets the
// first one's document_guid.
TEST(KeptAcknowledgement, AnotherUntitledDrawingDoesNotCompleteTheFirstOnesRun) {
    for (const bool parked : {false, true}) {
        SCOPED_TRACE(parked ? "a parked apply" : "a run in flight");
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        ASSERT_EQ(h.host.document_identity, "active-document");
        const std::string first_guid = h.Stored().document_guid;
        ASSERT_FALSE(first_guid.empty());
        h.host.apply_handler = [](const std::vector<FixturePayload>& batch) {
            ApplyResult apply;
            for (const auto& payload : batch) {
                InstructionApplyResult entry =
                    Outcome(payload.instruction_id, payload.vectorworks_uid, "pending_geometry");
                entry.created_vectorworks_uid = "U-made";
                apply.instruction_results.push_back(entry);
            }
            return apply;
        };
        ApplyInstruction creation = Instruction("c-1", "U-planned", "create_object");
        if (parked) {
            RunOnce(h, "manual", Pulls({creation}));
            ASSERT_TRUE(h.sync().CurrentPendingApply().has_value());
        } else {
            h.runs.Then(Pulls({creation}));
            h.sync().RequestSync("manual");
        }
        const size_t apply_calls = h.host.apply_calls.size();

        // The user switches to another untitled drawing: same identity, so
        // the same per-document settings, but a drawing of its own.
        h.host.document_block.clear();
        h.host.status_messages.clear();
        h.sync().OnDocumentActivated();
        if (!parked) {
            ASSERT_TRUE(h.WaitForNextResult());
        }
        h.clock.Advance(100ms);
        h.sync().OnIdle();
        h.clock.Advance(100ms);
        h.sync().OnIdle();

        EXPECT_EQ(h.host.apply_calls.size(), apply_calls) << "nothing applied or re-checked in the second drawing";
        EXPECT_FALSE(h.sync().CurrentPendingApply().has_value());
        const std::optional<std::string> second_guid = h.host.ReadDocumentValue("document_guid");
        EXPECT_NE(second_guid.value_or(""), first_guid);
        if (!parked) {
            const auto messages = h.Messages();
            EXPECT_NE(std::find(messages.begin(), messages.end(), kDocumentChanged), messages.end());
        }
    }
}

// Applied and deferred instructions answer the same pull: both
// acknowledgements carry the pull's sync run id.
TEST(KeptAcknowledgement, DeferredAcknowledgementsCarryThePullsRunId) {
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "applied");
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        h.host.apply_result.instruction_results = {Outcome("i-1", "u-1", "applied")};
        h.runs.Then(Pulls({Instruction("i-1", "u-1")}, "svc-run-9"));
        h.sync().RequestSync("manual");
        if (deferred) h.sync().OnDrawingEdited("vw_edit");
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
        const auto ack = StoredAck(h, AckKey(h));
        ASSERT_TRUE(ack);
        EXPECT_EQ((*ack)["acks"][0]["status"], deferred ? "deferred" : "applied");
        EXPECT_EQ((*ack)["sync_run_id"], "svc-run-9");
    }
}

// Save As: the drawing goes by a new name, carries its connection and
// document_guid, and loads as a copy until Start Sync. The acknowledgement
// stored under its old name is then delivered by its first run under the
// new one, not left for the old file to be opened again.
TEST(KeptAcknowledgement, StartSyncAfterSaveAsDeliversTheAcknowledgementStoredUnderTheOldName) {
    Harness h;
    h.host.document_identity = "/shows/a.vwx";
    ASSERT_TRUE(h.StartAndFinish());
    const std::string old_key = AckKey(h);
    h.host.settings[old_key] = R"({"acks":["waiting"]})";

    h.host.document_identity = "/shows/b.vwx";
    h.sync().OnDocumentSaved();
    ASSERT_TRUE(h.Stored().loaded_from_document);
    h.sync().StartSync();
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.runs.Inputs().back().pending_ack_body, R"({"acks":["waiting"]})");
    EXPECT_EQ(h.host.settings[old_key], "") << "not sent again from the old file";
    EXPECT_NE(AckKey(h), old_key);
}

// Each instruction of the batch comes out with `status`; a creation names
// the object it made.
std::function<ApplyResult(const std::vector<FixturePayload>&)> AppliesAs(const std::string& status) {
    return [status](const std::vector<FixturePayload>& batch) {
        ApplyResult apply;
        for (const auto& payload : batch) {
            InstructionApplyResult entry = Outcome(payload.instruction_id, payload.vectorworks_uid, status);
            if (payload.instruction_id.starts_with("c-")) entry.created_vectorworks_uid = "U-made";
            apply.instruction_results.push_back(entry);
        }
        return apply;
    };
}

// An instruction handed out again before its acknowledgement arrived is
// answered with the outcome it had, whose observed values the show takes;
// the user may have edited the device since, so that answer asks for a
// reading, and the device is reported afresh whatever its stored state.
TEST(KeptAcknowledgement, TheDeviceOfAnAnswerFromAKeptOutcomeIsReportedAfresh) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.host.apply_handler = AppliesAs("applied");
    const ApplyInstruction update = Instruction("u-1", "U-1", "update_fields");
    RunOnce(h, "manual", Pulls({update}));
    EXPECT_FALSE(h.sync().Schedule().local_edits_pending) << "an apply alone asks for no reading";

    // Handed out again by a run that did not deliver the acknowledgement.
    RunOnce(h, "manual", Pulls({update}));
    EXPECT_EQ(h.host.apply_calls.size(), 1u) << "answered, not carried out again";
    EXPECT_TRUE(h.sync().Schedule().local_edits_pending);

    RunOnce(h, "vw_edit", DeliversThen(nullptr));
    const SyncRunInput observing = h.runs.Inputs().back();
    ASSERT_TRUE(observing.observe);
    EXPECT_NE(std::find(observing.reported_anew.begin(), observing.reported_anew.end(), "U-1"),
              observing.reported_anew.end());
}

}  // namespace
}  // namespace RGSync

namespace RGSync {
namespace {

// The service hands an instruction out again in the very run that delivers
// its outcome: it is answered with that outcome, the one it was just told
// (the device is reported afresh), and after that run the outcome is kept no
// longer, so a later hand-out is carried out.
TEST(KeptAcknowledgement, AnOutcomeAnswersOnlyTheRunThatDeliveredIt) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.host.apply_handler = AppliesAs("applied");
    const ApplyInstruction update = Instruction("u-1", "U-1", "update_fields");
    RunOnce(h, "manual", Pulls({update}));
    ASSERT_EQ(h.sync().KeptAcks().OutcomeCount(), 1u);

    RunOnce(h, "manual", DeliversThen(Pulls({update})));
    EXPECT_EQ(h.host.apply_calls.size(), 1u) << "answered with the delivered outcome";
    EXPECT_TRUE(h.sync().Schedule().local_edits_pending) << "the device is read again";
    const auto answer = StoredAck(h, AckKey(h));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["acks"][0]["status"], "applied");
    EXPECT_EQ(h.sync().KeptAcks().OutcomeCount(), 1u) << "the new body's answer, until it is delivered";

    RunOnce(h, "manual", DeliversThen(nullptr));
    EXPECT_EQ(h.sync().KeptAcks().OutcomeCount(), 0u);
    RunOnce(h, "manual", Pulls({update}));
    EXPECT_EQ(h.host.apply_calls.size(), 2u) << "handed out after its delivery, it is carried out";
}

// What is kept in memory does not outlive its use: a delivered body takes
// its outcomes with it. Reset, a body the service refused for good and runs
// for another binding keep them: the service may hand those instructions
// out again, and the same connection entered again after Reset is the same
// binding.
TEST(KeptAcknowledgement, KeptOutcomesOutliveResetARefusalAndAnotherBinding) {
    const char* cases[] = {"reset", "refused for good", "another binding"};
    for (const std::string c : cases) {
        SCOPED_TRACE(c);
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        h.host.apply_handler = AppliesAs("applied");
        RunOnce(h, "manual", Pulls({Instruction("u-1", "U-1", "update_fields")}));
        ASSERT_EQ(h.sync().KeptAcks().OutcomeCount(), 1u);
        if (c == "reset") {
            h.sync().ResetSync();
        } else if (c == "refused for good") {
            RunOnce(h, "manual", [](SyncRunResult& result) {
                if (!result.input.pending_ack_body.empty()) result.pending_ack_rejected_status = 400;
            });
            EXPECT_FALSE(StoredAck(h, AckKey(h)));
        } else {
            DocumentSyncConfig other = h.Stored();
            other.api_key = "key-2";
            h.StoreConfig(other);
            RunOnce(h, "manual", nullptr);
        }
        EXPECT_EQ(h.sync().KeptAcks().OutcomeCount(), 1u);
    }
}

// Lets every run the idle ticks start finish and be collected.
void SettleRuns(Harness& h) {
    for (int tick = 0; tick < 4; ++tick) {
        const size_t before = h.runs.Count();
        h.sync().OnIdle();
        if (h.sync().RunInProgress() || h.runs.Count() != before) {
            ASSERT_TRUE(h.WaitForNextResult());
        }
    }
    h.sync().CollectRunResult();
}

// Rig deletes U-1 for the show; its acknowledgement is refused for good
// (before or after the user syncs another drawing), or delivered in a run
// that hands the deletion out again. The service hands it out again once
// more in rig: it is answered with what it did, not carried out a second
// time and reported "object_missing", whatever drawing synced meanwhile.
TEST(KeptAcknowledgement, AnotherDrawingsRunsDropNoOutcomeRigStillNeeds) {
    enum class Case { RefusedBeforeTheSwitch, RefusedAfterIt, HandedOutInTheDeliveringRun };
    const std::pair<Case, const char*> cases[] = {
        {Case::RefusedBeforeTheSwitch, "refused for good before the switch"},
        {Case::RefusedAfterIt, "refused for good after the switch"},
        {Case::HandedOutInTheDeliveringRun, "handed out again by the delivering run"},
    };
    for (const auto& [c, name] : cases) {
        SCOPED_TRACE(name);
        Harness h;
        h.host.document_identity = "/shows/rig.vwx";
        ASSERT_TRUE(h.StartAndFinish());
        h.host.apply_handler = AppliesAs("applied");
        const ApplyInstruction deletion = Deletion("d-1", "U-1");
        const auto refuses = [](SyncRunResult& result) {
            if (!result.input.pending_ack_body.empty()) result.pending_ack_rejected_status = 400;
        };
        RunOnce(h, "manual", Pulls({deletion}));
        if (c == Case::RefusedBeforeTheSwitch) RunOnce(h, "manual", refuses);
        ASSERT_EQ(h.host.apply_calls.size(), 1u);
        ASSERT_EQ(h.sync().KeptAcks().OutcomeCount(), 1u);
        SettleRuns(h);
        const std::map<int, std::string> rig_block = h.host.document_block;

        h.host.document_identity = "/shows/other.vwx";
        h.host.document_block.clear();
        h.sync().OnDocumentOpened();
        SettleRuns(h);
        ASSERT_TRUE(h.StartAndFinish());
        SettleRuns(h);

        h.host.document_identity = "/shows/rig.vwx";
        h.host.document_block = rig_block;
        h.sync().OnDocumentActivated();
        SettleRuns(h);
        if (c == Case::RefusedAfterIt) RunOnce(h, "manual", refuses);
        SettleRuns(h);
        if (c == Case::HandedOutInTheDeliveringRun) {
            RunOnce(h, "manual", DeliversThen(Pulls({deletion})));
        } else {
            RunOnce(h, "manual", Pulls({deletion}));
        }
        ExpectAnsweredOnceAsApplied(h, "d-1");
    }
}

// The drawing deletes U-1 for the show; the user chooses Reset before its
// acknowledgement was delivered, then Start Sync with the same connection.
// The service, never told, hands the deletion out again: it is answered
// with what it did, not carried out a second time as "object_missing".
TEST(KeptAcknowledgement, AnInstructionCarriedOutBeforeAResetIsAnsweredWithWhatItDid) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.host.apply_handler = AppliesAs("applied");
    const ApplyInstruction deletion = Deletion("d-1", "U-1");
    RunOnce(h, "manual", Pulls({deletion}));
    SettleRuns(h);
    ASSERT_EQ(h.host.apply_calls.size(), 1u);

    h.sync().ResetSync();
    ASSERT_TRUE(h.StartAndFinish());
    SettleRuns(h);
    RunOnce(h, "manual", Pulls({deletion}));
    ExpectAnsweredOnceAsApplied(h, "d-1");
}

// The run that delivered a body the service refused for good applies a
// creation that waits for the host's geometry: the refusal is told once,
// not again when the parked apply completes in a later tick.
TEST(KeptAcknowledgement, ARefusalForGoodIsToldOnceWhenTheRunsApplyIsParked) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.host.apply_handler = AppliesAs("applied");
    RunOnce(h, "manual", Pulls({Instruction("u-1", "U-1", "update_fields")}));
    const std::string refused_body = h.host.settings[AckKey(h)];
    ASSERT_FALSE(refused_body.empty());

    h.host.apply_handler = [](const std::vector<FixturePayload>& batch) {
        ApplyResult apply;
        InstructionApplyResult outcome = Outcome("c-1", batch[0].vectorworks_uid,
                                                 batch[0].creation_recheck ? "applied" : "pending_geometry");
        outcome.created_vectorworks_uid = "U-made";
        apply.instruction_results = {outcome};
        return apply;
    };
    RunOnce(h, "manual", [pull = Pulls({Instruction("c-1", "rb-1", "create_object")})](SyncRunResult& result) {
        if (!result.input.pending_ack_body.empty()) result.pending_ack_rejected_status = 400;
        pull(result);
    });
    ASSERT_TRUE(h.sync().CurrentPendingApply().has_value());
    h.clock.Advance(100ms);
    h.sync().OnIdle();
    ASSERT_FALSE(h.sync().CurrentPendingApply().has_value());

    const std::string told = DescribeDroppedAck(refused_body, 400);
    EXPECT_EQ(std::count_if(h.host.status_messages.begin(), h.host.status_messages.end(),
                            [&](const FakeHost::StatusMessage& message) { return message.text == told; }),
              1);
}

}  // namespace
}  // namespace RGSync

namespace RGSync {
namespace {

// A parked creation stored its first acknowledgement; the host refused the
// completed one, which a run then delivered from memory before it failed.
// The first body, still in the setting, was replaced by the one delivered:
// sent again, its "deferred" answer would count as a second answer to one
// hand-out.
TEST(KeptAcknowledgement, AStoredBodyReplacedByOneDeliveredFromMemoryIsNotDeliveredAgain) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    const std::string key = AckKey(h);
    h.host.apply_handler = [](const std::vector<FixturePayload>& batch) {
        ApplyResult apply;
        if (batch[0].creation_recheck) {
            apply.instruction_results = {Outcome("c-1", batch[0].vectorworks_uid, "applied")};
            return apply;
        }
        InstructionApplyResult created = Outcome("c-1", "U-planned", "pending_geometry");
        created.created_vectorworks_uid = "D";
        InstructionApplyResult deferred = Outcome("u-2", "U-2", "deferred");
        apply.instruction_results = {created, deferred};
        return apply;
    };
    RunOnce(h, "manual", Pulls({Instruction("c-1", "U-planned", "create_object"), Instruction("u-2", "U-2")}));
    ASSERT_TRUE(h.sync().CurrentPendingApply().has_value());
    const std::string first = h.host.settings[key];
    ASSERT_FALSE(first.empty());

    h.host.write_fault = [&](FakeHost::Store, const std::string& written, const std::string&) {
        return written == key;
    };
    h.clock.Advance(100ms);
    h.sync().OnIdle();  // the creation completes; its body is refused
    ASSERT_FALSE(h.sync().CurrentPendingApply().has_value());
    ASSERT_EQ(h.host.settings[key], first);

    h.runs.Then(DeliversThen([](SyncRunResult&) { throw std::runtime_error("the observation failed"); }));
    h.sync().OnIdle();
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    const std::vector<SyncRunInput> inputs = h.runs.Inputs();
    ASSERT_NE(inputs.back().pending_ack_body, first) << "the completed body, from memory";
    EXPECT_NE(inputs.back().pending_ack_body.find("\"applied\""), std::string::npos);

    h.host.write_fault = nullptr;
    RunOnce(h, "manual", Pulls({}));
    EXPECT_EQ(h.runs.Inputs().back().pending_ack_body, "") << "the replaced body is not sent again";
}

}  // namespace
}  // namespace RGSync

namespace RGSync {
namespace {

// As above, then the plug-in starts again over the same drawing (the host
// application restarted), or the user saves the drawing under another name
// and starts sync there: the replaced body must not reach the service
// either; its answers contradict the ones delivered ("error" for a creation
// that completed).
TEST(KeptAcknowledgement, AStoredBodyReplacedByOneDeliveredFromMemoryIsNotDeliveredLater) {
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "after a restart" : "after Save As");
        Harness h;
        h.host.document_identity = "/shows/rig.vwx";
        ASSERT_TRUE(h.StartAndFinish());
        const std::string key = AckKey(h);
        h.host.apply_handler = [](const std::vector<FixturePayload>& batch) {
            ApplyResult apply;
            if (batch[0].creation_recheck) {
                apply.instruction_results = {Outcome("c-1", batch[0].vectorworks_uid, "applied")};
                return apply;
            }
            InstructionApplyResult created = Outcome("c-1", "U-planned", "pending_geometry");
            created.created_vectorworks_uid = "D";
            apply.instruction_results = {created, Outcome("u-2", "U-2", "deferred")};
            return apply;
        };
        RunOnce(h, "manual", Pulls({Instruction("c-1", "U-planned", "create_object"), Instruction("u-2", "U-2")}));
        ASSERT_TRUE(h.sync().CurrentPendingApply().has_value());
        const std::string first = h.host.settings[key];
        ASSERT_FALSE(first.empty());
        h.host.write_fault = [&](FakeHost::Store, const std::string& written, const std::string&) {
            return written == key;
        };
        h.clock.Advance(100ms);
        h.sync().OnIdle();
        h.runs.Then(DeliversThen([](SyncRunResult&) { throw std::runtime_error("the observation failed"); }));
        h.sync().OnIdle();
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
        ASSERT_NE(h.runs.Inputs().back().pending_ack_body, first) << "the completed body, from memory";
        h.host.write_fault = nullptr;
        RunOnce(h, "manual", Pulls({}));
        ASSERT_EQ(h.runs.Inputs().back().pending_ack_body, "");

        std::string delivered;
        if (restart) {
            Harness restarted;
            restarted.host.document_identity = h.host.document_identity;
            restarted.host.settings = h.host.settings;
            restarted.host.document_block = h.host.document_block;
            restarted.sync().StartSync();
            ASSERT_TRUE(restarted.WaitForNextResult());
            restarted.sync().CollectRunResult();
            delivered = restarted.runs.Inputs().front().pending_ack_body;
        } else {
            h.host.document_identity = "/shows/rig-copy.vwx";
            const size_t runs = h.runs.Count();
            h.sync().OnIdle();
            if (h.runs.Count() != runs) {
                ASSERT_TRUE(h.WaitForNextResult());
                h.sync().OnIdle();
            }
            h.sync().StartSync();
            ASSERT_TRUE(h.WaitForNextResult());
            h.sync().CollectRunResult();
            delivered = h.runs.Inputs().back().pending_ack_body;
        }
        EXPECT_EQ(delivered, "") << "the replaced body is not sent again";
    }
}

}  // namespace
}  // namespace RGSync
