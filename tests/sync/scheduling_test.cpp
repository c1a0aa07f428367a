/*
 * Checks when the sync controller starts a run, queues its trigger, drops it or retries it, using
 * a clock the tests move by hand and runs whose outcome they script. A run works in the
 * background: tests wait for its result before reading the recorded triggers, or hold the run on a
 * gate to look at the controller meanwhile. What a run changes in the schedule and the messages
 * shows once its result is collected, by CollectRunResult or by an idle tick. Each test builds its
 * own Harness, so no schedule state leaks from one test to another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::CompleteConfig;
using testing::Harness;

TEST(QueueTrigger, OneSlotKeepsTheHigherPriority) {
    struct Case {
        std::vector<std::string> queued;
        std::string slot;
    };
    // The first two rows queue the same pair in both orders, so priority decides and not arrival.
    // An unknown name such as "something_new" still outranks "apply_wait". An empty name is stored
    // as "vw_edit", and the last row shows that it cannot push out "document_open_ready".
    const Case cases[] = {
        {{"timer", "document_save"}, "document_save"},
        {{"document_save", "timer"}, "document_save"},
        {{"apply_wait", "apply_ack"}, "apply_ack"},
        {{"apply_wait", "something_new"}, "something_new"},
        {{"start", "vw_edit"}, "start"},
        {{"vw_edit", "lighting_device_state"}, "lighting_device_state"},  // equal priority: the newer one
        {{""}, "vw_edit"},
        {{"document_open_ready", ""}, "document_open_ready"},
    };
    for (const auto& c : cases) {
        Harness h;
        for (const auto& trigger : c.queued) h.sync().QueueTrigger(trigger);
        EXPECT_TRUE(h.sync().Schedule().has_pending_trigger);
        EXPECT_EQ(h.sync().Schedule().pending_trigger, c.slot) << ::testing::PrintToString(c.queued);
    }
}

// The fallback for an empty name depends on the entry point: RequestSync takes it as "manual",
// while QueueTrigger takes it as "vw_edit".
TEST(RequestSync, EmptyNameRunsAsManual) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    EXPECT_TRUE(h.sync().RequestSync(""));
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.runs.Triggers(), std::vector<std::string>{"manual"});
}

TEST(RequestSync, WhileARunIsInFlightQueuesForTheIdleTickAfterCollection) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    h.runs.Then([&](SyncRunResult& result) {
        h.started.Notify();
        h.gate.Wait(result.input.cancellation_flag);
    });
    ASSERT_TRUE(h.sync().RequestSync("manual"));
    // Once this returns, the run is inside its callback and held by the gate, so the two requests
    // below surely meet a run in flight.
    ASSERT_TRUE(h.started.WaitFor(1));
    EXPECT_TRUE(h.sync().RequestSync("focus_loss"));
    EXPECT_TRUE(h.sync().RequestSync("timer"));
    // "timer" came later and still did not take the slot. At equal priority the newer trigger
    // would win, so "focus_loss" must rank higher.
    EXPECT_EQ(h.sync().Schedule().pending_trigger, "focus_loss");

    h.sync().OnIdle();  // still running: the queued trigger is re-queued, nothing starts
    EXPECT_EQ(h.runs.Count(), 1u);
    EXPECT_EQ(h.sync().Schedule().pending_trigger, "focus_loss");

    h.gate.Open();
    ASSERT_TRUE(h.FinishRunOnIdle());  // collects, then runs the queued trigger
    ASSERT_TRUE(h.WaitForNextResult());
    // Index 0 is the held "manual" run. "timer" lost the slot and never becomes a run of its own.
    EXPECT_EQ(h.runs.Triggers().at(1), "focus_loss");
}

// The same failure is not shown twice in a row, unless its delay grew: the
// delay the user reads is always the real one.
TEST(ScheduleRetry, BackOffGrowsAndTheSameMessageIsShownAgainOnlyWithANewDelay) {
    Harness h;
    struct Step {
        std::string message;
        int64_t delay;
        bool shown;
    };
    // The delay climbs 15, 30, 60, 120, 300 and then stays at 300. Changing the message from A to
    // B does not restart it. Step 5 is shown because both text and delay differ from step 4; steps
    // 6 and 7 repeat step 5 exactly and stay silent.
    const Step steps[] = {
        {"Rigbinder Sync: A.", 15, true},   {"Rigbinder Sync: A.", 30, true},
        {"Rigbinder Sync: B.", 60, true},   {"Rigbinder Sync: B.", 120, true},
        {"Rigbinder Sync: A.", 300, true},  {"Rigbinder Sync: A.", 300, false},
        {"Rigbinder Sync: A.", 300, false},
    };
    for (const auto& step : steps) {
        // Emptied per step so that the size check below counts this step's message alone.
        h.host.status_messages.clear();
        h.sync().ScheduleRetry(step.message);
        const int64_t now = h.clock.UnixSeconds();
        EXPECT_EQ(h.sync().Schedule().retry_not_before, now + step.delay) << step.message;
        EXPECT_EQ(h.sync().Schedule().last_run_finished_at, now);
        if (step.shown) {
            ASSERT_EQ(h.host.status_messages.size(), 1u);
            EXPECT_EQ(h.host.status_messages[0].text,
                      step.message + " Retrying in " + std::to_string(step.delay) + " seconds.");
            EXPECT_EQ(h.host.status_messages[0].kind, kPersistentMessage);
        } else {
            EXPECT_TRUE(h.host.status_messages.empty());
        }
        // Moves the clock so that the next step has to compute its times from a new "now". The
        // back-off window is still open then, which does not keep ScheduleRetry from counting
        // another failure.
        h.clock.AdvanceSeconds(1);
    }
    // All seven calls count, including the two that showed nothing.
    EXPECT_EQ(h.sync().Schedule().consecutive_failures, 7);
}

TEST(RequestSync, InsideTheBackOffWindowOnlyBypassingTriggersStartRuns) {
    struct Case {
        std::string trigger;
        bool starts;
    };
    const Case cases[] = {
        {"timer", false},     {"vw_edit", false},      {"apply_wait", false}, {"document_save", false},
        {"focus_gain", true}, {"document_open", true}, {"manual", true},      {"document_open_ready", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        Harness h;
        h.StoreConfig(CompleteConfig(true));
        h.sync().ScheduleRetry("Rigbinder Sync: Down.");
        // The first failure gives a 15-second window, so 14 is the last whole second inside it.
        h.clock.AdvanceSeconds(14);
        // The result is true for dropped triggers too, so it does not tell whether a run started.
        EXPECT_TRUE(h.sync().RequestSync(c.trigger));
        // A started run may still be going or may already have ended by now; either one proves the
        // start.
        EXPECT_EQ(h.sync().RunInProgress() || h.runs.Count() > 0, c.starts);
        EXPECT_FALSE(h.sync().Schedule().has_pending_trigger) << "dropped, not queued";
    }
    // At the end of the window everything runs again.
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    h.sync().ScheduleRetry("Rigbinder Sync: Down.");
    // The window's end is inclusive: at exactly 15 seconds, when the clock equals
    // retry_not_before, even "timer" runs.
    h.clock.AdvanceSeconds(15);
    h.sync().RequestSync("timer");
    ASSERT_TRUE(h.WaitForNextResult());
}

TEST(RunFailure, IsReportedWithItsBackOffAndASuccessResetsIt) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    // Each scripted step serves one run. Two are queued here, so the third run below finds none
    // and succeeds.
    for (int i = 0; i < 2; ++i) {
        h.runs.Then([](SyncRunResult&) {
            throw UserFacingSyncError("The desktop app was not found. Start Rigbinder and try again.");
        });
    }
    h.sync().RequestSync("manual");
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_FALSE(h.sync().CollectRunResult());
    // "manual" passes through the open back-off window, so the clock need not move between the two
    // failures.
    h.sync().RequestSync("manual");
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_FALSE(h.sync().CollectRunResult());
    EXPECT_EQ(h.Messages(),
              (std::vector<std::string>{"Rigbinder Sync: The desktop app was not found. Start Rigbinder "
                                        "and try again. Retrying in 15 seconds.",
                                        "Rigbinder Sync: The desktop app was not found. Start Rigbinder "
                                        "and try again. Retrying in 30 seconds."}));
    EXPECT_EQ(h.sync().Schedule().consecutive_failures, 2);
    EXPECT_EQ(h.sync().Schedule().retry_not_before, h.clock.UnixSeconds() + 30);

    h.sync().RequestSync("focus_gain");
    ASSERT_TRUE(h.WaitForNextResult());
    const auto inputs = h.runs.Inputs();
    EXPECT_TRUE(inputs.back().force_full) << "after failures every observing run is full";
    EXPECT_TRUE(h.sync().CollectRunResult());
    EXPECT_EQ(h.sync().Schedule().consecutive_failures, 0);
    EXPECT_EQ(h.sync().Schedule().retry_not_before, 0);
    EXPECT_TRUE(h.sync().Schedule().last_error_message.empty());
    // The failure messages are persistent and do not go away by themselves; the successful run has
    // them cleared once.
    EXPECT_EQ(h.host.clear_persistent_calls, 1);
}

TEST(RunFailure, AnUnexpectedExceptionHasItsOwnSentence) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    // The exception's own text, "boom", must not reach the user. The failure still counts for the
    // back-off like any other, hence the 15 seconds.
    h.runs.Then([](SyncRunResult&) { throw std::runtime_error("boom"); });
    h.sync().RequestSync("manual");
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    EXPECT_EQ(h.Messages(),
              std::vector<std::string>{"Rigbinder Sync: Synchronization stopped unexpectedly. Retrying in "
                                       "15 seconds."});
}

// "Retrying in 15 seconds." is a promise: when the back-off window closes,
// the idle tick starts the run that failed (it used to wait for the 60-second
// timer, and before a baseline for nothing at all).
TEST(OnIdle, StartsTheFailedRunAgainWhenTheBackOffWindowCloses) {
    Harness h;
    for (int i = 0; i < 2; ++i) {
        h.runs.Then([](SyncRunResult&) {
            throw UserFacingSyncError("The sync service is temporarily unavailable.");
        });
    }
    h.StoreConfig(CompleteConfig(false));
    h.sync().StartSync();
    ASSERT_TRUE(h.FinishRunOnIdle());
    EXPECT_EQ(h.Messages().back(),
              "Rigbinder Sync: The sync service is temporarily unavailable. Retrying in 15 seconds.");

    struct Wait {
        int64_t seconds;
        const char* shown_after;  // the message after the retry failed again, or empty when it succeeds
    };
    // The second scripted failure hits the retry after 15 seconds, which raises the delay to 30.
    // No script is left for the retry after that, so it succeeds and adds no message.
    const Wait waits[] = {
        {15, "Rigbinder Sync: The sync service is temporarily unavailable. Retrying in 30 seconds."},
        {30, ""},
    };
    size_t runs = 1;
    for (const Wait& wait : waits) {
        SCOPED_TRACE(wait.seconds);
        // Stops one second short of the window's end, so the tick below must start nothing; the
        // second added afterwards reaches the end exactly.
        h.clock.AdvanceSeconds(wait.seconds - 1);
        h.sync().OnIdle();
        EXPECT_FALSE(h.sync().RunInProgress());
        EXPECT_EQ(h.runs.Count(), runs) << "not before the window closes";
        h.clock.AdvanceSeconds(1);
        h.sync().OnIdle();
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
        ++runs;
        ASSERT_EQ(h.runs.Count(), runs);
        EXPECT_EQ(h.runs.Triggers().back(), "start") << "the run that failed";
        if (*wait.shown_after != '\0') {
            EXPECT_EQ(h.Messages().back(), wait.shown_after);
        }
    }
    EXPECT_EQ(h.sync().Schedule().consecutive_failures, 0);
    EXPECT_TRUE(h.sync().Schedule().document_ready) << "the retried start made the baseline";
    // A success must empty the retry trigger, or there would still be a run to repeat.
    EXPECT_TRUE(h.sync().Schedule().retry_trigger.empty());
}

// An enabled document whose baseline run succeeded at the clock's time.
void ReadyDocument(Harness& h) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(h.StartAndFinish());
    ASSERT_TRUE(h.sync().Schedule().document_ready);
    h.host.status_messages.clear();
}

// Ticks once and, if that started a run, lets it finish and collects it.
std::string TickAndFinish(Harness& h) {
    const size_t before = h.runs.Count();
    h.sync().OnIdle();
    // Both checks are needed: a quick run may have ended already, and a slow one may not be
    // recorded yet.
    if (h.runs.Count() == before && !h.sync().RunInProgress()) return "";
    if (!h.WaitForNextResult()) return "timeout";
    h.sync().CollectRunResult();
    return h.runs.Triggers().back();
}

TEST(OnIdle, FocusGainKeepsQuietForTwoSecondsThenPulls) {
    Harness h;
    ReadyDocument(h);
    h.sync().OnFocusGained();
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.runs.Triggers().back(), "focus_gain");
    h.sync().CollectRunResult();

    h.clock.AdvanceSeconds(1);
    // A clean, ready document would otherwise start an "apply_wait" on this tick; the quiet period
    // holds that back as well.
    EXPECT_EQ(TickAndFinish(h), "") << "quiet after focus gain";
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(TickAndFinish(h), "focus_pull");
    // Zero means that no focus pull is armed, so the pull happens once per focus gain.
    EXPECT_EQ(h.sync().Schedule().focus_pull_at, 0);
}

TEST(OnIdle, FocusPullWithUnsyncedEditsFallsThroughToTheTimer) {
    Harness h;
    ReadyDocument(h);
    h.sync().OnFocusGained();
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    h.sync().OnDrawingEdited("vw_edit");  // also disarms the focus pull
    EXPECT_EQ(h.sync().Schedule().focus_pull_at, 0);
    // This is the second at which the focus pull would have come due, had the edit not disarmed
    // it.
    h.clock.AdvanceSeconds(2);
    EXPECT_EQ(TickAndFinish(h), "vw_edit") << "the queued edit runs first";
}

TEST(OnIdle, ObservationAgeAndTheApplyWaitLoop) {
    Harness h;
    ReadyDocument(h);
    // Clean and ready: keep an apply wait going.
    EXPECT_EQ(TickAndFinish(h), "apply_wait");
    h.clock.AdvanceSeconds(59);
    EXPECT_EQ(TickAndFinish(h), "apply_wait");
    // The apply waits at 0 and 59 seconds did not reset the observation's age, so it reaches 60
    // here, counted from the baseline run.
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(TickAndFinish(h), "timer") << "a clean document is re-observed every 60 seconds";

    // Unsynced edits whose queued run was dropped by the back-off: the retry
    // at the end of the window observes them.
    h.sync().OnDrawingEdited("");
    h.sync().ScheduleRetry("Rigbinder Sync: Down.");
    h.sync().OnIdle();
    EXPECT_FALSE(h.sync().Schedule().has_pending_trigger);
    h.clock.AdvanceSeconds(14);
    EXPECT_EQ(TickAndFinish(h), "");
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(TickAndFinish(h), "timer");
    EXPECT_FALSE(h.sync().Schedule().local_edits_pending);

    // Unsynced edits without a failure: the timer catches them 20 seconds
    // after the last observation.
    h.sync().OnDrawingEdited("");
    h.sync().OnIdle();  // the queued edit runs at once
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    h.sync().OnDrawingEdited("");
    // Naming "apply_wait" as the run to retry matters: it does not observe the drawing, so the
    // edit stays unsynced and the age keeps counting from the "vw_edit" run. The retry comes at 15
    // seconds, nothing at 19, the timer at 20.
    h.sync().ScheduleRetry("Rigbinder Sync: Down.", "apply_wait");
    h.sync().OnIdle();  // drops the queued edit inside the window
    h.clock.AdvanceSeconds(15);
    EXPECT_EQ(TickAndFinish(h), "apply_wait") << "the retry";
    h.clock.AdvanceSeconds(4);
    EXPECT_EQ(TickAndFinish(h), "") << "19 seconds since the last observation";
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(TickAndFinish(h), "timer");
}

// The document's first observation reads as overdue until it ends: idle
// ticks meanwhile queue no timer, so no second observation of the whole
// drawing follows it.
TEST(OnIdle, NoTimerIsQueuedBehindTheFirstObservation) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    h.host.lighting_devices = {testing::Device("u-1", 1)};
    ASSERT_TRUE(h.sync().OnDocumentOpened());
    ASSERT_TRUE(h.WaitForNextResult());
    // Scripted only after the "document_open" run has finished, so that it holds the following
    // run.
    h.runs.Then([&](SyncRunResult& result) { h.gate.Wait(result.input.cancellation_flag); });
    h.sync().OnIdle();  // collects "document_open", starts the baseline observation
    ASSERT_TRUE(h.sync().RunInProgress());
    for (int tick = 0; tick < 3; ++tick) h.sync().OnIdle();
    EXPECT_FALSE(h.sync().Schedule().has_pending_trigger);

    h.gate.Open();
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.runs.Triggers().back(), "document_open_ready");
    EXPECT_EQ(TickAndFinish(h), "apply_wait") << "the document is ready and was just observed";
    EXPECT_TRUE(h.sync().Schedule().document_ready);

    // Behind apply waits, which do not observe, the timer still comes when due.
    testing::Gate held;
    h.runs.Then([&](SyncRunResult& result) { held.Wait(result.input.cancellation_flag); });
    h.sync().OnIdle();  // an apply wait, held
    h.sync().OnIdle();  // queues the next one behind it
    h.clock.AdvanceSeconds(60);
    h.sync().OnIdle();
    // The due timer replaces the "apply_wait" that was waiting in the single slot.
    EXPECT_EQ(h.sync().Schedule().pending_trigger, "timer");
    held.Open();
    ASSERT_TRUE(h.WaitForNextResult());
}

TEST(OnIdle, DisabledDocumentStartsNothing) {
    Harness h;
    h.StoreConfig(CompleteConfig(false));
    // Far beyond the 60 seconds after which an enabled document is observed again, so a young
    // observation cannot be why nothing starts.
    h.clock.AdvanceSeconds(1000);
    h.sync().OnIdle();
    h.sync().OnFocusGained();
    EXPECT_EQ(h.runs.Count(), 0u);
    EXPECT_EQ(h.host.expire_calls, 1);
}

TEST(OnFocusLost, ReportsEditsOnlyThreeSecondsAfterTheLastRun) {
    Harness h;
    ReadyDocument(h);
    h.sync().OnFocusLost();
    EXPECT_EQ(h.runs.Count(), 1u) << "no unsynced edits";

    // This queues a trigger but starts no run by itself; without an idle tick the count stays at
    // the baseline's 1.
    h.sync().OnDrawingEdited("vw_edit");
    h.clock.AdvanceSeconds(2);
    h.sync().OnFocusLost();
    EXPECT_EQ(h.runs.Count(), 1u);
    // Three seconds exactly is enough; the time counts from the baseline run, as the clock has not
    // moved between it and the edit.
    h.clock.AdvanceSeconds(1);
    h.sync().OnFocusLost();
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.runs.Triggers().back(), "focus_loss");
}

TEST(OnIdle, AdoptionInProgressPollsEveryTenSeconds) {
    Harness h;
    h.StoreConfig(CompleteConfig(false));
    h.runs.Then([](SyncRunResult& result) { result.adoption_present = true; });
    h.sync().StartSync();
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    EXPECT_TRUE(h.sync().Schedule().adoption_in_progress);
    EXPECT_FALSE(h.sync().Schedule().document_ready) << "an adoption is no baseline";

    // Keeps the adoption going through the first poll. The second poll has no script, reports no
    // adoption and so ends it.
    h.runs.Then([](SyncRunResult& result) { result.adoption_present = true; });
    h.clock.AdvanceSeconds(9);
    EXPECT_EQ(TickAndFinish(h), "");
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(TickAndFinish(h), "apply_wait");

    // The adoption ends: a fresh baseline observation is queued.
    h.clock.AdvanceSeconds(10);
    EXPECT_EQ(TickAndFinish(h), "apply_wait");
    EXPECT_FALSE(h.sync().Schedule().adoption_in_progress);
    // The trigger is queued while the poll's result is collected, after the tick, so it is still
    // waiting here for the next tick.
    EXPECT_EQ(h.sync().Schedule().pending_trigger, "document_open_ready");
}

}  // namespace
}  // namespace RGSync
