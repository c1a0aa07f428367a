/*
 * Checks what the controller does with a finished run and which stored states the next run is
 * compared against. A test scripts the worker's result, requests a run, may change the document or
 * its settings while the run is out, then collects the result. Processing applies the
 * instructions, stores an acknowledgement, saves configuration and fixture states, shows at most
 * the messages due and queues the next trigger. Creations that wait for geometry park the run and
 * are re-checked on idle ticks. The last tests follow the stored state table, whole or in shards,
 * when it is replaced, edited or stored over several ticks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "state/fixture_state_shards.h"
#include "state/fixture_states.h"
#include "state/setting_keys.h"
#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::CompleteConfig;
using testing::Harness;
using testing::Instruction;
using testing::Outcome;
using namespace std::chrono_literals;

const char* kDocumentChanged = "Rigbinder Sync canceled because the document or settings changed.";
const char* kReview = "Rigbinder Sync: Some changes need review in Rigbinder.";
const char* kInterrupted =
    "Vectorworks had not finished generating this retained fixture when sync was interrupted.";
const char* kNotApplied =
    "Rigbinder Sync: Some changes could not be applied. Review Sync Status in Rigbinder.";

// A run that pulls these instructions (apply batch prepared as the worker does).
testing::ScriptedRuns::Handler Pulls(std::vector<ApplyInstruction> instructions,
                                     const std::string& session = "s-1") {
    // The instructions and session are captured by value because the handler is called after Pulls
    // has returned. The batch is built inside the handler so that it uses the field mapping of the
    // run's own configuration.
    return [instructions, session](SyncRunResult& result) {
        result.handshake.session_id = session;
        result.instructions = instructions;
        result.apply_batch = BuildApplyBatch(instructions, result.config.vw_field_mapping);
    };
}

// The key is derived from the configuration stored at the time of the call, so a test that changes
// the document or its configuration must take the key before or after that change on purpose.
std::string AckKey(Harness& h) {
    return MakeBindingSettingKey(h.Stored(), "pending_apply_ack");
}

// A cleared acknowledgement stays in the settings as empty text, which the JSON parser would
// reject with an exception. Missing and empty therefore both come back as nullopt.
std::optional<nlohmann::json> StoredAck(Harness& h) {
    const auto found = h.host.settings.find(AckKey(h));
    if (found == h.host.settings.end() || found->second.empty()) return std::nullopt;
    return nlohmann::json::parse(found->second);
}

// Counts writes and does not compare values, so saving an identical table again is noticed too.
// The key is compared whole: writes of single shards, whose names go on after "fixture_states_",
// are not counted.
size_t FixtureStateWrites(Harness& h) {
    const std::string key = MakeDocumentSettingKey(h.host.document_identity, "fixture_states");
    size_t writes = 0;
    for (const auto& [written_key, value] : h.host.setting_writes)
        if (written_key == key) ++writes;
    return writes;
}

// Runs one trigger with a scripted outcome on a document with a baseline.
void RunOnce(Harness& h, const std::string& trigger, testing::ScriptedRuns::Handler handler) {
    // The result is left uncollected so that the caller can still act before it is processed. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    h.runs.Then(std::move(handler));
    ASSERT_TRUE(h.sync().RequestSync(trigger));
    ASSERT_TRUE(h.WaitForNextResult());
}

TEST(ProcessRunResult, AppliesStoresTheAcknowledgementAndQueuesItsDelivery) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    // The fake host answers the batch with this prepared result, so the status in the stored
    // acknowledgement comes from the host's answer and not from the instruction.
    h.host.apply_result.instruction_results = {Outcome("i-1", "u-1", "applied")};
    RunOnce(h, "manual", Pulls({Instruction("i-1", "u-1")}));
    EXPECT_TRUE(h.sync().CollectRunResult());

    ASSERT_EQ(h.host.apply_calls.size(), 1u);
    EXPECT_EQ(h.host.apply_calls[0][0].instruction_id, "i-1");
    const auto ack = StoredAck(h);
    ASSERT_TRUE(ack);
    EXPECT_EQ((*ack)["session_id"], "s-1");
    EXPECT_EQ((*ack)["trigger"], "manual");
    EXPECT_EQ((*ack)["acks"][0]["status"], "applied");
    EXPECT_EQ(h.TickAndFinish(), "apply_ack") << "the delivery follows at once";
}

TEST(ProcessRunResult, AnotherDocumentBecameActiveDuringTheRun) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.runs.Then(Pulls({Instruction("i-1", "u-1")}));
    h.sync().RequestSync("manual");
    h.host.status_messages.clear();
    // Counted after the request, so that whatever starting the run wrote is left out.
    const size_t writes = h.host.setting_writes.size();

    // The identity changes before the activation is reported, so the controller finds another
    // document active. The result then belongs to a document that is no longer in front and is
    // dropped with a message, whereas activating the same document again only defers its
    // instructions.
    h.host.document_identity = "/shows/other.vwx";
    h.sync().OnDocumentActivated();
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();

    EXPECT_EQ(h.Messages(), std::vector<std::string>{kDocumentChanged});
    EXPECT_TRUE(h.host.apply_calls.empty());
    EXPECT_EQ(h.host.setting_writes.size(), writes) << "nothing of the run is stored";
}

TEST(ProcessRunResult, DocumentChangedDuringTheRunDefersEveryInstruction) {
    struct Case {
        const char* name;
        std::function<void(SyncController&)> change;
        const char* queued;
    };
    const Case cases[] = {
        {"edit", [](SyncController& c) { c.OnDrawingEdited("vw_edit"); }, "vw_edit"},
        {"same document activated", [](SyncController& c) { c.OnDocumentActivated(); },
         "document_activate_ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        h.host.status_messages.clear();
        h.runs.Then(Pulls({Instruction("i-1", "u-1"), Instruction("i-2", "u-2")}));
        h.sync().RequestSync("manual");
        const size_t states_saved = FixtureStateWrites(h);

        // The change comes after the run has started and before its result is collected. What the
        // run observed is then out of date, so applying its instructions could overwrite newer
        // work in the drawing.
        c.change(h.sync());
        ASSERT_TRUE(h.WaitForNextResult());
        EXPECT_TRUE(h.sync().CollectRunResult());

        EXPECT_TRUE(h.host.apply_calls.empty());
        EXPECT_TRUE(h.host.status_messages.empty());
        EXPECT_EQ(FixtureStateWrites(h), states_saved) << "the configuration is not saved";
        const auto ack = StoredAck(h);
        ASSERT_TRUE(ack);
        // Both instructions are answered though neither was applied, and the fields are marked
        // deferred along with them. Without an answer the service could not tell that they have to
        // be offered again.
        ASSERT_EQ((*ack)["acks"].size(), 2u);
        for (const auto& element : (*ack)["acks"]) {
            EXPECT_EQ(element["status"], "deferred");
            EXPECT_EQ(element["message"],
                      "Document changed before apply; refresh the observation and retry.");
            ASSERT_EQ(element["fields"].size(), 1u);
            EXPECT_EQ(element["fields"][0]["status"], "deferred");
        }
        // The stored acknowledgement would by itself queue "apply_ack". The trigger of the change
        // outranks it, so the next run observes the drawing.
        EXPECT_EQ(h.TickAndFinish(), c.queued) << "a fresh observation follows";
    }
}

TEST(ProcessRunResult, StoredAcknowledgementIsClearedOnlyWhenUnchanged) {
    for (const bool replaced_meanwhile : {false, true}) {
        SCOPED_TRACE(replaced_meanwhile ? "replaced" : "unchanged");
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        const std::string key = AckKey(h);
        // The run takes its acknowledgement text from the settings when it is requested. Replacing
        // the setting afterwards does not alter what it sends, which is why both cases expect
        // "old" in the input.
        h.host.settings[key] = R"({"acks":["old"]})";
        h.runs.Then([](SyncRunResult& result) { result.pending_ack_sent = true; });
        h.sync().RequestSync("document_open");
        if (replaced_meanwhile) h.host.settings[key] = R"({"acks":["new"]})";
        ASSERT_TRUE(h.WaitForNextResult());
        EXPECT_EQ(h.runs.Inputs().back().pending_ack_body, R"({"acks":["old"]})");
        h.sync().CollectRunResult();
        // The setting is emptied only if it still holds the text that was sent. In the replaced
        // case "new" has not been sent by anyone, and clearing it would lose that acknowledgement.
        EXPECT_EQ(h.host.settings[key], replaced_meanwhile ? R"({"acks":["new"]})" : "");
    }
}

TEST(ProcessRunResult, ProblemMessages) {
    struct Case {
        const char* name;
        int32_t conflicts;
        int32_t commit_errors;
        ApplyResult apply;
        const char* message;  // null: none
    };
    // The variants differ from the applied result in the status of their single instruction, so a
    // message that appears can be traced to that status or to the counts in the case.
    ApplyResult applied;
    applied.instruction_results = {Outcome("i-1", "u-1", "applied")};
    ApplyResult failed = applied;
    failed.instruction_results[0].status = InstructionStatus::Error;
    ApplyResult partial = applied;
    partial.instruction_results[0].status = InstructionStatus::Partial;
    ApplyResult missing = applied;
    missing.instruction_results[0].status = InstructionStatus::ObjectMissing;
    const Case cases[] = {
        {"clean", 0, 0, applied, nullptr},
        {"conflicts even when all applied", 2, 0, applied, kReview},
        {"conflicts win over failures", 1, 1, failed, kReview},
        {"commit errors", 0, 1, applied, kNotApplied},
        {"failed count", 0, 0, failed, kNotApplied},
        {"partial", 0, 0, partial, kNotApplied},
        {"object missing", 0, 0, missing, kNotApplied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        h.host.status_messages.clear();
        h.host.apply_result = c.apply;
        // The case is captured by reference, which is sound because the run ends inside RunOnce
        // while the case still exists. The pulling handler is moved in by value and called first,
        // so the counts are added to a result that already has its instruction.
        RunOnce(h, "manual", [&c, pull = Pulls({Instruction("i-1", "u-1")})](SyncRunResult& result) {
            pull(result);
            result.conflict_count = c.conflicts;
            result.commit_error_count = c.commit_errors;
        });
        h.sync().CollectRunResult();
        if (c.message == nullptr) {
            EXPECT_TRUE(h.host.status_messages.empty());
        } else {
            // One message at most is shown per run. With one conflict, one commit error and a
            // failed instruction together, the review text is shown and the other is left out.
            ASSERT_EQ(h.host.status_messages.size(), 1u);
            EXPECT_EQ(h.host.status_messages[0].text, c.message);
            EXPECT_EQ(h.host.status_messages[0].kind, kPersistentMessage);
        }
    }
}

TEST(ProcessRunResult, ReconnectionAndInventoryNotices) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.host.status_messages.clear();
    // The run hands back its changed address in result.config. Processing has to save that
    // configuration, or the next run would begin with the old port and have to find the service
    // again.
    RunOnce(h, "manual", [](SyncRunResult& result) {
        result.reconnected = true;
        result.config.base_url = "http://127.0.0.1:51003";
        result.adoption_present = true;
        result.inventory_sent = true;
    });
    h.sync().CollectRunResult();
    EXPECT_EQ(h.Messages(), (std::vector<std::string>{
                                "Rigbinder Sync reconnected to the desktop app.",
                                "Rigbinder Sync: Revision inventory is ready for review in Rigbinder."}));
    EXPECT_EQ(h.Stored().base_url, "http://127.0.0.1:51003") << "the discovered port is kept";
}

TEST(ProcessRunResult, ReviewBlockedApplyWaitHonoursRetryAfter) {
    struct Case {
        int32_t retry_after_ms;
        int64_t seconds;
    };
    // Milliseconds are rounded up to whole seconds with a minimum of one: 2500 gives 3, 1001 gives
    // 2, 1000 gives 1, and both 0 and -5 give 1. Rounding down would repeat the wait earlier than
    // the service asked.
    for (const Case c : {Case{2500, 3}, Case{0, 1}, Case{-5, 1}, Case{1000, 1}, Case{1001, 2}}) {
        SCOPED_TRACE(c.retry_after_ms);
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        RunOnce(h, "apply_wait", [c](SyncRunResult& result) {
            result.apply_wait.can_apply = true;
            result.apply_wait.apply_blocked_by_review = true;
            result.apply_wait.retry_after_ms = c.retry_after_ms;
        });
        h.sync().CollectRunResult();
        // For 2500 ms the clock moves 2 seconds and nothing may run, then 1 more and the wait is
        // due. For a wait of one second the first step is 0, so the tick right after the result is
        // the one that must stay quiet.
        h.clock.AdvanceSeconds(c.seconds - 1);
        EXPECT_EQ(h.TickAndFinish(), "") << "a blocked wait is not repeated before the time asked";
        h.clock.AdvanceSeconds(1);
        EXPECT_EQ(h.TickAndFinish(), "apply_wait");
    }
}

TEST(ProcessRunResult, ApplyWaitLongPollContinuesOnlyWhenIdleAndClean) {
    struct Case {
        const char* name;
        bool can_apply;
        bool pulled;
        bool edited;
        const char* queued;  // null: nothing
    };
    // Each of the last three cases changes one condition of the first. A pulled instruction leaves
    // an acknowledgement to deliver, and an edit leaves its own trigger queued; either comes
    // before another long poll.
    const Case cases[] = {
        {"clean and nothing pulled", true, false, false, "apply_wait"},
        {"service cannot apply", false, false, false, nullptr},
        {"instructions were pulled", true, true, false, "apply_ack"},
        {"unsynced edits", true, false, true, "vw_edit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        // The edit is reported before the run is requested, so its trigger has to survive a run
        // that was started for something else.
        if (c.edited) h.sync().OnDrawingEdited("vw_edit");
        h.runs.Then([c, pull = Pulls({Instruction("i-1", "u-1")})](SyncRunResult& result) {
            if (c.pulled) pull(result);
            result.apply_wait.can_apply = c.can_apply;
        });
        ASSERT_TRUE(h.sync().RequestSync("apply_wait"));
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
        if (c.queued == nullptr) {
            EXPECT_FALSE(h.sync().Schedule().has_pending_trigger);
        } else {
            EXPECT_EQ(h.sync().Schedule().pending_trigger, c.queued);
        }
    }
}

// A changed mapping is observed at once, in full, whether the run that found
// it observed (and skipped its observation for it) or did not observe at all.
TEST(ProcessRunResult, ChangedFieldMappingQueuesARefreshOverAnyTrigger) {
    for (const char* trigger : {"timer", "apply_wait"}) {
        SCOPED_TRACE(trigger);
        Harness h;
        h.host.lighting_devices = {testing::Device("u-1", 1)};
        ASSERT_TRUE(h.StartAndFinish());
        // The drawing is swapped after its first recording so that the stored states show who
        // wrote them: u-1 is the earlier baseline, and u-2 would appear if this run had recorded
        // the drawing.
        h.host.lighting_devices = {testing::Device("u-2", 2)};
        h.runs.Then([&](SyncRunResult& result) {
            result.mapping_changed = true;
            result.config.vw_field_mapping = {{"channel", "Channel"}};
        });
        h.sync().RequestSync(trigger);
        h.sync().RequestSync("start");  // queued behind the run, highest priority
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();

        const DocumentSyncConfig stored = h.Stored();
        // The mapping itself is saved at once, ahead of the refresh. If it were lost, the refresh
        // would observe the drawing under the old field names.
        EXPECT_EQ(stored.vw_field_mapping.at("channel"), "Channel");
        EXPECT_EQ(stored.fixture_states.count("u-1"), 1u) << "states are rebuilt by the refresh, not this run";
        EXPECT_EQ(stored.fixture_states.count("u-2"), 0u);
        EXPECT_TRUE(h.sync().Schedule().document_ready);
        EXPECT_EQ(h.TickAndFinish(), "field_mapping_refresh");
        EXPECT_TRUE(h.runs.Inputs().back().force_full);
    }
}

// Whatever comes between the run that found a new mapping and the next
// observation, that observation is the refresh, in full: a review that keeps
// the apply wait away, or an edit queued before the next tick.
TEST(ProcessRunResult, AChangedMappingIsRefreshedByTheNextObservation) {
    struct Case {
        const char* name;
        bool blocked_by_review;
        bool edited;
    };
    for (const Case c : {Case{"a review window", true, false}, Case{"an edit", false, true}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.host.lighting_devices = {testing::Device("u-1", 1)};
        ASSERT_TRUE(h.StartAndFinish());
        RunOnce(h, "apply_wait", [c](SyncRunResult& result) {
            result.mapping_changed = true;
            result.config.vw_field_mapping = {{"channel", "Channel"}};
            result.apply_wait.apply_blocked_by_review = c.blocked_by_review;
            result.apply_wait.retry_after_ms = 2000;
        });
        ASSERT_TRUE(h.sync().CollectRunResult());
        if (c.edited) h.sync().OnDrawingEdited("vw_edit");

        const size_t before = h.runs.Count();
        bool observed = false;
        // Up to 90 one-second ticks are tried, because runs that do not observe, such as an apply
        // wait, may come first. The continue still passes through the loop's step, so the clock
        // advances on every round and timed triggers come due.
        for (int second = 0; second < 90 && !observed; ++second, h.clock.AdvanceSeconds(1)) {
            h.TickAndFinish();
            const std::vector<SyncRunInput> inputs = h.runs.Inputs();
            // Searches only the runs added since the result was collected. The start run observed
            // too and would otherwise be found first.
            const auto observing =
                std::find_if(inputs.begin() + static_cast<std::ptrdiff_t>(before), inputs.end(),
                             [](const SyncRunInput& input) { return input.observe; });
            if (observing == inputs.end()) continue;
            observed = true;
            // The id carries the trigger the run was started with. In the edit case this shows
            // that the queued "vw_edit" gave way to the refresh and did not use up the
            // observation.
            EXPECT_TRUE(observing->sync_run_id.starts_with("vw_field_mapping_refresh_")) << observing->sync_run_id;
            // Any one of the three flags makes the run report the drawing in full, and the test
            // does not depend on which one the controller sets.
            EXPECT_TRUE(observing->force_full || observing->no_baseline || observing->present_set_changed)
                << "a delta against states recorded under the old mapping";
        }
        EXPECT_TRUE(observed);
    }
}

TEST(PendingApply, RetainedFixtureIsRecheckedUntilGeneratedOrTimedOut) {
    for (const bool generated : {true, false}) {
        SCOPED_TRACE(generated ? "generated" : "timed out");
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        h.host.status_messages.clear();
        InstructionApplyResult pending = Outcome("i-1", "u-new", "pending_geometry");
        pending.created_vectorworks_uid = "created-1";
        int recheck_calls = 0;
        // The first apply is no re-check and answers pending without touching the counter. When
        // the fixture does get generated, the re-check at 100 ms finds the counter at 0 and is
        // still pending, and the one at 200 ms finds 1 and reports applied. In the other case
        // every answer is pending.
        h.host.apply_handler = [&](const std::vector<FixturePayload>& batch) {
            ApplyResult apply;
            if (!batch[0].creation_recheck || !generated || recheck_calls++ < 1) {
                apply.instruction_results = {pending};
                // The answer names the object the batch asked for: "u-new" at first, "created-1"
                // in a re-check. The controller has to put the planned id back, which the
                // acknowledgement checks below rely on.
                apply.instruction_results[0].vectorworks_uid = batch[0].vectorworks_uid;
                return apply;
            }
            InstructionApplyResult done = Outcome("i-1", batch[0].vectorworks_uid, "applied");
            done.creation_verified = true;
            apply.instruction_results = {done};
            return apply;
        };
        RunOnce(h, "manual", Pulls({Instruction("i-1", "u-new", "create_object")}));
        h.sync().CollectRunResult();
        ASSERT_TRUE(h.sync().CurrentPendingApply().has_value());
        // While the fixture is generating, what to report should it never
        // complete is already stored.
        const auto interim = StoredAck(h);
        ASSERT_TRUE(interim);
        EXPECT_EQ((*interim)["acks"][0]["status"], "error");
        EXPECT_EQ((*interim)["acks"][0]["message"], kInterrupted);

        // While parked, requests only queue and the idle tick starts nothing.
        EXPECT_TRUE(h.sync().RequestSync("manual"));
        EXPECT_EQ(h.sync().Schedule().pending_trigger, "manual");
        // At 50 ms the step has not passed and no call is made; at 100 ms the first re-check goes
        // out. It addresses the object that was created, since "u-new" is only the id planned by
        // the service.
        h.clock.Advance(50ms);
        h.sync().OnIdle();
        EXPECT_EQ(h.host.apply_calls.size(), 1u) << "re-tries wait for the 0.1 second step";
        h.clock.Advance(50ms);
        h.sync().OnIdle();
        ASSERT_EQ(h.host.apply_calls.size(), 2u);
        EXPECT_TRUE(h.host.apply_calls[1][0].creation_recheck);
        EXPECT_EQ(h.host.apply_calls[1][0].vectorworks_uid, "created-1");
        // The two runs are the start and the parked "manual". Re-checks call the host directly and
        // start no run, and the request made while parked is still waiting.
        EXPECT_EQ(h.runs.Count(), 2u);

        if (generated) {
            h.clock.Advance(100ms);
            h.sync().OnIdle();
        } else {
            // Together with the 100 ms already passed this makes 29900 ms, one step short of the
            // limit. The next 100 ms reach 30000 and the creation is given up.
            h.clock.Advance(29800ms);
            h.sync().OnIdle();
            EXPECT_TRUE(h.sync().CurrentPendingApply().has_value()) << "29.9 seconds";
            h.clock.Advance(100ms);
            h.sync().OnIdle();
        }
        EXPECT_FALSE(h.sync().CurrentPendingApply().has_value());
        const auto ack = StoredAck(h);
        ASSERT_TRUE(ack);
        const auto& element = (*ack)["acks"][0];
        // Both ids are reported: the planned one, by which the service knows the instruction, and
        // the one the object really has in the drawing. They stay in place whether the creation
        // succeeded or timed out.
        EXPECT_EQ(element["vectorworks_uid"], "u-new");
        EXPECT_EQ(element["created_vectorworks_uid"], "created-1");
        if (generated) {
            EXPECT_EQ(element["status"], "applied");
            EXPECT_EQ(element["creation_verified"], true);
            EXPECT_TRUE(h.host.status_messages.empty());
        } else {
            EXPECT_EQ(element["status"], "error");
            EXPECT_EQ(element["message"],
                      "Vectorworks did not finish generating this retained fixture within 30 seconds.");
            EXPECT_EQ(h.Messages(), std::vector<std::string>{kNotApplied});
        }
        // The parked run completed; the request that waited ("manual"
        // outranks "apply_ack") runs on the next tick.
        h.sync().OnIdle();
        ASSERT_TRUE(h.WaitForNextResult());
        EXPECT_EQ(h.runs.Triggers().at(2), "manual");  // start, the parked run, then this one
    }
}

// The drawing already holds what the parked run applied: stopping sync drops
// the parked run but not the acknowledgement of those changes.
TEST(PendingApply, IsDiscardedWhenSyncStopsAndWhatWasAppliedStaysAcknowledged) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    // One outcome is final and the other waits for geometry, so the whole run is parked while part
    // of it is already in the drawing.
    h.host.apply_result.instruction_results = {Outcome("i-1", "u-1", "applied"),
                                               Outcome("i-2", "u-new", "pending_geometry")};
    RunOnce(h, "manual", Pulls({Instruction("i-1", "u-1"), Instruction("i-2", "u-new", "create_object")}));
    h.sync().CollectRunResult();
    ASSERT_TRUE(h.sync().CurrentPendingApply().has_value());
    h.sync().StopSync();
    EXPECT_FALSE(h.sync().CurrentPendingApply().has_value());
    // A second is long enough for a re-check to be due, so the unchanged number of apply calls
    // shows that the parked run is gone and not merely waiting.
    h.clock.Advance(1s);
    h.sync().OnIdle();
    EXPECT_EQ(h.host.apply_calls.size(), 1u);

    // This is the interim acknowledgement stored when the run was parked. It already counts the
    // waiting creation as interrupted, so stopping has nothing to add and must only leave it
    // alone.
    const auto ack = StoredAck(h);
    ASSERT_TRUE(ack);
    ASSERT_EQ((*ack)["acks"].size(), 2u);
    EXPECT_EQ((*ack)["acks"][0]["status"], "applied");
    EXPECT_EQ((*ack)["acks"][1]["status"], "error");
    EXPECT_EQ((*ack)["acks"][1]["message"], kInterrupted);
}

// A failure in run processing after the drawing was changed (here the host
// refuses to save the configuration) keeps the acknowledgement, which the
// retry then delivers.
TEST(ProcessRunResult, AcknowledgementSurvivesAFailureAfterTheApply) {
    struct Case {
        const char* name;
        bool parked;  // the apply completes on a later idle tick
    };
    for (const Case c : {Case{"applied at once", false}, Case{"retained fixture completed later", true}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        h.host.lighting_devices = {testing::Device("u-1", 1)};
        h.host.apply_handler = [&](const std::vector<FixturePayload>& batch) {
            ApplyResult apply;
            // In the parked case the first apply answers pending and leaves the host willing to
            // write. The fault is set by the re-check, so there too the refusal comes after the
            // drawing has its final state.
            const bool pending = c.parked && !batch[0].creation_recheck;
            apply.instruction_results = {
                Outcome("i-1", batch[0].vectorworks_uid, pending ? "pending_geometry" : "applied")};
            // The configuration save that follows the apply is refused.
            if (!pending) {
                // Only document keys, which contain "__doc__", are refused. The acknowledgement's
                // key does not contain it and can still be written, which separates losing the
                // configuration save from losing the acknowledgement.
                h.host.write_fault = [](FakeHost::Store, const std::string& key, const std::string&) {
                    return key.find("__doc__") != std::string::npos;
                };
            }
            return apply;
        };
        RunOnce(h, "manual", Pulls({Instruction("i-1", "u-1")}));
        h.sync().CollectRunResult();
        if (c.parked) {
            h.clock.Advance(100ms);
            h.sync().OnIdle();
            EXPECT_FALSE(h.sync().CurrentPendingApply().has_value());
        }
        // Makes sure the fault was really met. If the save were skipped, the acknowledgement would
        // be found without the failure path having run.
        ASSERT_GT(h.host.refused_writes, 0);
        EXPECT_EQ(h.Messages().back(),
                  "Rigbinder Sync: Synchronization stopped unexpectedly. Retrying in 15 seconds.");
        const auto ack = StoredAck(h);
        ASSERT_TRUE(ack);
        EXPECT_EQ((*ack)["acks"][0]["status"], "applied");

        h.host.write_fault = nullptr;
        // The failure set a retry window of 15 seconds, so the clock is moved to its end and the
        // host writes again before the next run is requested.
        h.clock.AdvanceSeconds(15);
        h.sync().RequestSync("timer");
        ASSERT_TRUE(h.WaitForNextResult());
        // Compared as parsed JSON, so the stored text may differ in layout but not in content.
        EXPECT_EQ(nlohmann::json::parse(h.runs.Inputs().back().pending_ack_body), *ack);
    }
}

TEST(BeginSyncRun, UnreadableStoredStatesAreReportedOnceAndTreatedAsNoBaseline) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.host.status_messages.clear();
    h.host.lighting_devices = {testing::Device("u-1", 1)};

    for (int i = 0; i < 2; ++i) {
        // The damage is written anew in each round, because it has to be met twice to show that
        // the message is not repeated.
        h.host.settings[MakeDocumentSettingKey(h.host.document_identity, "fixture_states")] = "u-1\tx7\t\t1\th\t\n";
        h.sync().RequestSync("timer");
        ASSERT_TRUE(h.WaitForNextResult());
        const SyncRunInput input = h.runs.Inputs().back();
        EXPECT_TRUE(input.no_baseline);
        // Without a readable baseline there is nothing to compare with, so no device counts as
        // changed and the trigger stays "timer". A list of all devices here would pass a damaged
        // table off as user edits.
        EXPECT_TRUE(input.locally_changed_uids.empty());
        EXPECT_EQ(input.trigger, "timer");
        h.sync().CollectRunResult();
    }
    EXPECT_EQ(h.Messages(),
              std::vector<std::string>{"Rigbinder Sync: The saved sync state of this document could "
                                       "not be read. Every Lighting Device will be reported again."});
}

}  // namespace
}  // namespace RGSync

namespace RGSync {
namespace {

// The baseline kept between runs follows the stored table: a table replaced
// underneath (another copy of the document saved, a reset) is read again, and
// the states the worker recorded are what the next run compares against.
TEST(BeginSyncRun, ChangeDetectionFollowsAStoredTableReplacedUnderneath) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.host.lighting_devices = {testing::Device("u-1", 1), testing::Device("u-2", 2)};
    const std::string key = MakeDocumentSettingKey(h.host.document_identity, "fixture_states");
    auto run = [&](const std::string& trigger) {
        h.sync().RequestSync(trigger);
        // EXPECT is used because this lambda returns a value, and the ASSERT macros can return
        // only from functions that return nothing.
        EXPECT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
        return h.runs.Inputs().back();
    };
    // The devices the run's extraction was to look for when its walk did not
    // meet them: the baseline's, only while it is the stored table.
    auto walked_expecting = [&]() -> std::optional<UidSet> {
        // nullopt means that the extraction was given no list at all, which differs from an empty
        // list. The names are copied into a set so that their order does not matter.
        const ExpectedDeviceUuids& expected = h.host.extractions.back().expected;
        if (!expected) return std::nullopt;
        UidSet uuids;
        for (const std::string_view uuid : *expected) uuids.emplace(uuid);
        return uuids;
    };
    run("manual");
    const std::string recorded = h.host.settings[key];
    EXPECT_EQ(h.Stored().fixture_states.size(), 2u);
    EXPECT_TRUE(run("timer").locally_changed_uids.empty()) << "compared with the recorded states";
    EXPECT_EQ(walked_expecting(), (UidSet{"u-1", "u-2"}));

    // Another copy of the document stored its own table: u-2 differs there.
    FixtureStateTable other = h.Stored().fixture_states;
    // Only the stored table is altered; the drawing keeps its devices. The difference still makes
    // u-2 look changed, and a timer run that finds changes goes out as "vw_edit".
    other["u-2"].field_hash = "Channel=2;Purpose=Spot;";
    h.host.settings[key] = FormatFixtureStates(other);
    SyncRunInput input = run("timer");
    EXPECT_EQ(input.locally_changed_uids, UidSet{"u-2"});
    EXPECT_EQ(input.trigger, "vw_edit");
    EXPECT_EQ(h.host.settings[key], recorded) << "the run stored the drawing's states again";
    EXPECT_EQ(walked_expecting(), std::nullopt) << "the stored table was not the one held";

    // A reset emptied the table: no baseline, nothing reported as changed.
    h.host.settings[key] = "";
    input = run("timer");
    // An emptied table counts as no baseline and not as a baseline with no devices. The run is
    // told that the present set changed, while no single device is listed as edited.
    EXPECT_TRUE(input.no_baseline);
    EXPECT_TRUE(input.present_set_changed);
    EXPECT_TRUE(input.locally_changed_uids.empty());
}

// The fixture state shard settings among setting keys, by name.
std::vector<std::string> ShardSettings(const std::vector<std::string>& keys) {
    std::vector<std::string> names;
    for (const std::string& key : keys) {
        // Cuts the document part off the key and keeps the setting's name. The index is called
        // "fixture_states" without a trailing underscore, so it is left out and only shards
        // remain.
        std::string name = key.substr(0, key.find("__doc__"));
        if (name.starts_with("fixture_states_")) names.push_back(std::move(name));
    }
    return names;
}

// A large table is kept in shards: a run whose stored table is the one held
// reads only its index, an edit of one device rewrites one shard and the
// index, and a table replaced underneath makes the next run read every shard.
TEST(BeginSyncRun, ALargeTableIsReadOnlyWhenChangedAndAnEditRewritesOneShard) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    // The devices appear after the start run, so "manual" is the first run to store them and has
    // to write every shard. Device i has the id "u-" and i, so index 7 below is u-7.
    for (int i = 0; i < 1500; ++i) h.host.lighting_devices.push_back(testing::Device("u-" + std::to_string(i), i + 1));
    h.host.record_setting_reads = true;
    std::vector<std::string> read_at_start;
    std::vector<std::string> written;
    auto run = [&](const std::string& trigger) {
        h.host.setting_reads.clear();
        h.host.setting_writes.clear();
        h.sync().RequestSync(trigger);
        EXPECT_TRUE(h.WaitForNextResult());
        // Taken before the result is collected, so it holds the reads made to begin the run and
        // none made while processing it. The writes are taken after collecting, since that is when
        // states are stored.
        read_at_start = ShardSettings(h.host.setting_reads);
        h.sync().CollectRunResult();
        written.clear();
        for (const auto& [key, value] : h.host.setting_writes) written.push_back(key);
        written = ShardSettings(written);
        return h.runs.Inputs().back();
    };
    run("manual");
    const std::string main_key = MakeDocumentSettingKey(h.host.document_identity, "fixture_states");
    const auto index = ParseFixtureStateIndex(h.host.settings[main_key]);
    ASSERT_TRUE(index);
    EXPECT_EQ(written.size(), index->shard_count);
    EXPECT_EQ(h.Stored().fixture_states.size(), 1500u);

    h.host.lighting_devices[7].fields["Purpose"] = "Spot";
    SyncRunInput input = run("timer");
    EXPECT_EQ(input.locally_changed_uids, UidSet{"u-7"});
    EXPECT_TRUE(read_at_start.empty()) << "the stored table is the one held";
    EXPECT_EQ(written, std::vector<std::string>{FixtureStateShardName(FixtureStateShardOf("u-7", index->shard_count))});

    // Another copy of the document stored u-9 differently.
    FixtureStateTable other = h.Stored().fixture_states;
    other["u-9"].field_hash = "Channel=10;Purpose=Spot;";
    // Formatted with the shard count already in use, so that each device stays in its shard. With
    // another count, more than the shard of u-9 would differ and the expected single rewrite would
    // not hold.
    const StoredFixtureStateTexts texts = FormatStoredFixtureStates(other, index->shard_count);
    // The replacement sets all shards and then the index, as a complete save by another copy would
    // leave them. The changed index is what tells the next run that its held table is out of date.
    for (size_t i = 0; i < texts.shards.size(); ++i)
        h.host.settings[MakeDocumentSettingKey(h.host.document_identity, FixtureStateShardName(i))] = texts.shards[i];
    h.host.settings[main_key] = texts.main;
    input = run("timer");
    EXPECT_EQ(input.locally_changed_uids, UidSet{"u-9"});
    EXPECT_EQ(read_at_start.size(), index->shard_count);
    // Every shard was read but only one is written: the new states are compared with the table
    // just read, and u-9 is the one device in which the drawing and that table differ.
    EXPECT_EQ(written, std::vector<std::string>{FixtureStateShardName(FixtureStateShardOf("u-9", index->shard_count))});
    EXPECT_NE(h.Stored().fixture_states.at("u-9").field_hash, other["u-9"].field_hash);
}

// The first store of a large table is spread over idle ticks: its shards are
// written ahead while the stored table names none, then the index. An edit
// before the index is written drops the result as overtaken; the shards it
// left are named by no index, and the next run stores the table whole.
TEST(BeginSyncRun, AFirstLargeTableIsStoredOverSeveralTicksWithItsIndexLast) {
    for (const bool edit_midway : {false, true}) {
        SCOPED_TRACE(edit_midway ? "an edit after the first tick" : "no edit");
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        for (int i = 0; i < 3000; ++i) h.host.lighting_devices.push_back(testing::Device("u-" + std::to_string(i), i + 1));
        // Each shard write takes 6 ms: two fit in a tick's budget.
        h.host.write_fault = [](FakeHost::Store, const std::string& key, const std::string&) {
            if (key.starts_with("fixture_states_")) std::this_thread::sleep_for(std::chrono::milliseconds(6));
            return false;
        };
        const std::string main_key = MakeDocumentSettingKey(h.host.document_identity, "fixture_states");
        h.sync().RequestSync("manual");
        ASSERT_TRUE(h.WaitForNextResult());
        // Cleared before the first tick so that the list covers just the writes made while this
        // result is stored, in their order.
        h.host.setting_writes.clear();
        int ticks = 0;
        // The start run stored an empty drawing, which does not parse as an index. The first value
        // that does parse therefore marks the moment the sharded table becomes the valid one.
        auto index_written = [&] { return ParseFixtureStateIndex(h.host.settings[main_key]).has_value(); };
        h.sync().OnIdle();
        ++ticks;
        EXPECT_FALSE(index_written()) << "the first tick writes shards only";
        auto written_keys = [&] {
            std::vector<std::string> keys;
            for (const auto& [key, value] : h.host.setting_writes) keys.push_back(key);
            return keys;
        };
        EXPECT_FALSE(ShardSettings(written_keys()).empty());
        if (edit_midway) {
            h.sync().OnDrawingEdited("vw_edit");
            h.sync().OnIdle();  // collects the overtaken result: nothing stored
            EXPECT_FALSE(index_written());
            // The shards from the first tick are still in the settings, but no index names them,
            // so a reader sees an empty table and not a partial one.
            EXPECT_TRUE(h.Stored().fixture_states.empty());
        }
        // The run the edit queued runs when stepped, between two ticks.
        for (int more = 0; more < 1000 && !index_written(); ++more) {
            if (h.RunHandedOver()) {
                ASSERT_TRUE(h.WaitForNextResult());
            }
            h.sync().OnIdle();
            ++ticks;
        }
        ASSERT_TRUE(index_written());
        EXPECT_GT(ticks, 1);
        const std::vector<std::string> keys = written_keys();
        const auto main_at = std::find(keys.begin(), keys.end(), main_key);
        ASSERT_NE(main_at, keys.end());
        // Takes the writes from the first index write to the end. A shard among them would mean
        // that the index named content not yet stored, and a session ending in between would leave
        // a table that cannot be read back whole.
        const std::vector<std::string> shards_after = ShardSettings({main_at, keys.end()});
        EXPECT_TRUE(shards_after.empty()) << "no shard is written with or after the index";
        EXPECT_EQ(h.Stored().fixture_states.size(), 3000u);
    }
}

}  // namespace
}  // namespace RGSync
