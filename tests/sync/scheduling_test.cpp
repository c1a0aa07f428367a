#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::CompleteConfig;
using testing::Harness;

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
    h.runs.Then([&](SyncRunResult&) { h.Hold(); });
    ASSERT_TRUE(h.sync().RequestSync("manual"));
    ASSERT_TRUE(h.StepToHold());
    EXPECT_TRUE(h.sync().RequestSync("focus_loss"));
    EXPECT_TRUE(h.sync().RequestSync("timer"));

    h.sync().OnIdle();  // still running: the queued trigger is re-queued, nothing starts
    EXPECT_EQ(h.runs.Count(), 1u);

    ASSERT_TRUE(h.FinishRunOnIdle());  // collects, then runs the queued trigger
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.runs.Triggers().at(1), "focus_loss");
}

// A run of `trigger` that fails with `error`, collected: the back-off
// window opens.
void FailOnce(Harness& h, const std::string& trigger, const std::string& error = "Down.") {
    h.runs.Then([error](SyncRunResult&) { throw UserFacingSyncError(error); });
    ASSERT_TRUE(h.sync().RequestSync(trigger));
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_FALSE(h.sync().CollectRunResult());
}

// The same failure is not shown twice in a row, unless its delay grew: the
// delay the user reads is always the real one.
TEST(RunFailure, BackOffGrowsAndTheSameMessageIsShownAgainOnlyWithANewDelay) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    struct Step {
        std::string error;
        int64_t delay;
        bool shown;
    };
    const Step steps[] = {
        {"A.", 15, true}, {"A.", 30, true},   {"B.", 60, true},  {"B.", 120, true},
        {"A.", 300, true}, {"A.", 300, false}, {"A.", 300, false},
    };
    for (const auto& step : steps) {
        h.host.status_messages.clear();
        FailOnce(h, "manual", step.error);  // "manual" passes the window
        if (step.shown) {
            ASSERT_EQ(h.host.status_messages.size(), 1u);
            EXPECT_EQ(h.host.status_messages[0].text, "Rigbinder Sync: " + step.error + " Retrying in " +
                                                          std::to_string(step.delay) + " seconds.");
            EXPECT_EQ(h.host.status_messages[0].kind, kPersistentMessage);
        } else {
            EXPECT_TRUE(h.host.status_messages.empty());
        }
        h.clock.AdvanceSeconds(1);
    }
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
        FailOnce(h, "manual");
        h.clock.AdvanceSeconds(14);
        EXPECT_TRUE(h.sync().RequestSync(c.trigger));
        EXPECT_EQ(h.sync().RunInProgress(), c.starts);
        EXPECT_FALSE(h.sync().Schedule().has_pending_trigger) << "dropped, not queued";
    }
    // At the end of the window everything runs again.
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    FailOnce(h, "manual");
    h.clock.AdvanceSeconds(15);
    h.sync().RequestSync("timer");
    ASSERT_TRUE(h.WaitForNextResult());
}

TEST(RunFailure, IsReportedWithItsBackOffAndASuccessResetsIt) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    for (int i = 0; i < 2; ++i) {
        h.runs.Then([](SyncRunResult&) {
            throw UserFacingSyncError("The desktop app was not found. Start Rigbinder and try again.");
        });
    }
    h.sync().RequestSync("manual");
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_FALSE(h.sync().CollectRunResult());
    h.sync().RequestSync("manual");
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_FALSE(h.sync().CollectRunResult());
    EXPECT_EQ(h.Messages(),
              (std::vector<std::string>{"Rigbinder Sync: The desktop app was not found. Start Rigbinder "
                                        "and try again. Retrying in 15 seconds.",
                                        "Rigbinder Sync: The desktop app was not found. Start Rigbinder "
                                        "and try again. Retrying in 30 seconds."}));
    h.sync().RequestSync("timer");
    EXPECT_FALSE(h.sync().RunInProgress()) << "inside the window";

    h.sync().RequestSync("focus_gain");
    ASSERT_TRUE(h.WaitForNextResult());
    const auto inputs = h.runs.Inputs();
    EXPECT_TRUE(inputs.back().force_full) << "after failures every observing run is full";
    EXPECT_TRUE(h.sync().CollectRunResult());
    EXPECT_EQ(h.host.clear_persistent_calls, 1);
    // The window is closed: any run starts again, and observes as usual.
    h.sync().RequestSync("timer");
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_FALSE(h.runs.Inputs().back().force_full);
}

// A success ends the failure it followed: the same failure after it is a new
// one, and is shown again, whatever delay it was shown with before.
TEST(RunFailure, TheSameFailureAfterASuccessIsShownAgain) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    const std::vector<std::string> shown{"Rigbinder Sync: Down. Retrying in 15 seconds."};
    FailOnce(h, "manual");
    EXPECT_EQ(h.Messages(), shown);
    ASSERT_TRUE(h.sync().RequestSync("manual"));
    ASSERT_TRUE(h.WaitForNextResult());
    ASSERT_TRUE(h.sync().CollectRunResult());

    h.host.status_messages.clear();
    FailOnce(h, "manual");
    EXPECT_EQ(h.Messages(), shown);
}

// A failure whose message the host refused was never said: the same failure
// with the same delay is shown the next time it comes.
TEST(RunFailure, AFailureTheHostDidNotShowIsShownNextTime) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    for (int i = 0; i < 4; ++i) FailOnce(h, "manual");  // 15, 30, 60 and 120 seconds
    h.host.refuse_status_messages = true;
    FailOnce(h, "manual");  // 300 seconds, not shown
    h.host.refuse_status_messages = false;
    h.host.status_messages.clear();
    FailOnce(h, "manual");
    EXPECT_EQ(h.Messages(), std::vector<std::string>{"Rigbinder Sync: Down. Retrying in 300 seconds."});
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
    const Wait waits[] = {
        {15, "Rigbinder Sync: The sync service is temporarily unavailable. Retrying in 30 seconds."},
        {30, ""},
    };
    size_t runs = 1;
    for (const Wait& wait : waits) {
        SCOPED_TRACE(wait.seconds);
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
    EXPECT_EQ(h.TickAndFinish(), "apply_wait") << "the retried start made the baseline";
}

// An enabled document whose baseline run succeeded at the clock's time.
void ReadyDocument(Harness& h) {
    ASSERT_TRUE(h.StartAndFinish());
    h.host.status_messages.clear();
}

TEST(OnIdle, FocusGainKeepsQuietForTwoSecondsThenPulls) {
    Harness h;
    ReadyDocument(h);
    h.sync().OnFocusGained();
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.runs.Triggers().back(), "focus_gain");
    h.sync().CollectRunResult();

    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(h.TickAndFinish(), "") << "quiet after focus gain";
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(h.TickAndFinish(), "focus_pull");
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(h.TickAndFinish(), "apply_wait") << "pulled once";
}

TEST(OnIdle, FocusPullWithUnsyncedEditsFallsThroughToTheTimer) {
    Harness h;
    ReadyDocument(h);
    h.sync().OnFocusGained();
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    h.sync().OnDrawingEdited("vw_edit");  // also disarms the focus pull
    h.clock.AdvanceSeconds(2);
    EXPECT_EQ(h.TickAndFinish(), "vw_edit") << "the queued edit runs first";
    EXPECT_EQ(h.TickAndFinish(), "apply_wait") << "no pull follows";
}

TEST(OnIdle, ObservationAgeAndTheApplyWaitLoop) {
    Harness h;
    ReadyDocument(h);
    // Clean and ready: keep an apply wait going.
    EXPECT_EQ(h.TickAndFinish(), "apply_wait");
    h.clock.AdvanceSeconds(59);
    EXPECT_EQ(h.TickAndFinish(), "apply_wait");
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(h.TickAndFinish(), "timer") << "a clean document is re-observed every 60 seconds";

    // Unsynced edits whose queued run was dropped by the back-off: the retry
    // at the end of the window observes them.
    h.sync().OnDrawingEdited("");
    FailOnce(h, "timer");
    h.sync().OnIdle();
    h.clock.AdvanceSeconds(14);
    EXPECT_EQ(h.TickAndFinish(), "");
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(h.TickAndFinish(), "timer");

    // Unsynced edits without a failure: the timer catches them 20 seconds
    // after the last observation.
    h.sync().OnDrawingEdited("");
    h.sync().OnIdle();  // the queued edit runs at once
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    h.sync().OnDrawingEdited("");
    FailOnce(h, "apply_wait");
    h.sync().OnIdle();  // drops the queued edit inside the window
    h.clock.AdvanceSeconds(15);
    EXPECT_EQ(h.TickAndFinish(), "apply_wait") << "the retry";
    h.clock.AdvanceSeconds(4);
    EXPECT_EQ(h.TickAndFinish(), "") << "19 seconds since the last observation";
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(h.TickAndFinish(), "timer");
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
    h.sync().OnIdle();  // collects "document_open", starts the baseline observation
    ASSERT_TRUE(h.sync().RunInProgress());
    for (int tick = 0; tick < 3; ++tick) h.sync().OnIdle();
    EXPECT_FALSE(h.sync().Schedule().has_pending_trigger);

    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.runs.Triggers().back(), "document_open_ready");
    EXPECT_EQ(h.TickAndFinish(), "apply_wait") << "the document is ready and was just observed";

    // Behind apply waits, which do not observe, the timer still comes when due.
    h.sync().OnIdle();  // an apply wait, not yet run
    h.sync().OnIdle();  // queues the next one behind it
    h.clock.AdvanceSeconds(60);
    h.sync().OnIdle();
    EXPECT_EQ(h.sync().Schedule().pending_trigger, "timer");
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

    h.runs.Then([](SyncRunResult& result) { result.adoption_present = true; });
    h.clock.AdvanceSeconds(9);
    EXPECT_EQ(h.TickAndFinish(), "");
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(h.TickAndFinish(), "apply_wait");

    // The adoption ends: a fresh baseline observation is queued.
    h.clock.AdvanceSeconds(10);
    EXPECT_EQ(h.TickAndFinish(), "apply_wait");
    EXPECT_EQ(h.TickAndFinish(), "document_open_ready");
}

}  // namespace
}  // namespace RGSync
