// The schedule alone, driven by the clock: tables of events and the
// decision each leads to.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sync/sync_schedule.h"

namespace RGSync {
namespace {

// A fixed instant in seconds. Rows place their events before it and pass the time in by hand, so
// no test reads a real clock. It is far from 0, the value the schedule's time fields hold when
// nothing is set.
constexpr int64_t kNow = 1'800'000'000;

using Event = std::function<void(SyncScheduler&)>;

// --- the events of a row ---
Event Queued(std::string trigger) {
    // Each of these factories captures its arguments by value and returns a closure, so a table
    // can hold the event and replay it later on whichever scheduler the row builds.
    return [trigger](SyncScheduler& s) { s.Queue(trigger); };
}
// Once the document has a baseline, an edit leaves two marks: the edits become pending and a
// trigger is queued. Rows about the pending edits alone therefore follow this event with
// TookQueued(). Before a baseline it queues the baseline observation instead.
Event Edited(std::string trigger = "vw_edit") {
    return [trigger](SyncScheduler& s) { s.DrawingEdited(trigger); };
}
Event TookQueued() {
    // Empties the queue and discards the trigger, as if a run had been started from it; the
    // pending edits stay, since only the queue is touched.
    return [](SyncScheduler& s) { s.TakeQueued(); };
}
// A successful run stored at `at` (an observation unless told otherwise).
Event Succeeded(int64_t at, FinishedRun run = {.observed = true}) {
    return [at, run](SyncScheduler& s) {
        // The captured run is const inside this non-mutable lambda, so the generation is filled
        // into a copy and the event can be replayed unchanged.
        FinishedRun given = run;
        // Zero means that the row gave no generation, so the run counts as begun after every event
        // replayed before it. After one edit the generation is 1 and the run is given 1, which
        // settles that edit. A row that wants an overtaken run has to pass a value that is neither
        // 0 nor current, such as 99.
        if (given.began_at_generation == 0) given.began_at_generation = s.ChangeGeneration();
        s.RunSucceeded(given, at);
    };
}
// A full observation that made the document's baseline at `at`.
Event Baseline(int64_t at) {
    // BaselineMade() is what makes the document ready; a stored observation does not do so by
    // itself. That is the difference between this event and Succeeded(): 59 seconds later the idle
    // tick starts an apply wait after this one and nothing after the other.
    return [at](SyncScheduler& s) {
        s.BaselineMade();
        s.RunSucceeded({.observed = true, .began_at_generation = s.ChangeGeneration()}, at);
    };
}
Event Failed(int64_t at, std::string retry_trigger = "", std::string message = "Rigbinder Sync: down.") {
    // Plays both halves of a failure: RunFailed() sets the back-off and says whether to tell the
    // user, and FailureShown() confirms the message only if it was to be shown. A first failure
    // waits 15 seconds, so Failed(kNow - 15) puts the end of the window exactly at kNow.
    return [=](SyncScheduler& s) {
        const RetryNotice notice = s.RunFailed(message, retry_trigger, at);
        if (notice.show) s.FailureShown(message, notice.delay_seconds);
    };
}
Event FocusGained(int64_t at) {
    // Sets both the quiet period and the pull to two seconds after the given time, so
    // FocusGained(kNow - 2) is a pull due at kNow and FocusGained(kNow - 1) is still quiet.
    return [at](SyncScheduler& s) { s.FocusGained(at); };
}
Event AdoptionReported(bool present) {
    // Drops the returned flag that says whether an adoption has just ended. A row that needs the
    // flag calls the scheduler directly and hands it on to RunSucceeded().
    return [present](SyncScheduler& s) { s.AdoptionReported(present); };
}
// The run that brought another mapping, finished at `at`, opening a review
// window of `review_ms` when given.
Event MappingChangedBy(int64_t at, std::optional<int32_t> review_ms = std::nullopt) {
    // MappingChanged() comes first and queues the refresh, so that the review window opened by
    // RunSucceeded() finds it there. With no review_ms the window is not opened and the refresh
    // stays queued.
    return [at, review_ms](SyncScheduler& s) {
        s.MappingChanged();
        s.RunSucceeded({.mapping_changed = true, .review_retry_after_ms = review_ms}, at);
    };
}

// Replays the events from left to right on a new scheduler and returns it by value. Rows share
// nothing, which matters because taking a trigger or asking what is due changes the schedule.
SyncScheduler After(const std::vector<Event>& events) {
    SyncScheduler scheduler;
    for (const Event& event : events) event(scheduler);
    return scheduler;
}

// Two triggers are queued in both orders where priority must decide whatever the order: timer
// replaces apply_wait and is not replaced by it.
TEST(SyncSchedule, TheQueuedTriggerIsTheOneOfHighestPriorityLatestOnTies) {
    struct Case {
        std::vector<std::string> queued;
        const char* kept;
    };
    // An empty trigger is taken as vw_edit: queued alone it is kept under that name, after
    // apply_ack it takes the place, and after document_open_ready it loses. An unknown name such
    // as something_new is accepted and replaces an apply_wait.
    const Case cases[] = {
        {{"apply_wait", "timer"}, "timer"},
        {{"timer", "apply_wait"}, "timer"},
        {{"timer", "document_save"}, "document_save"},
        {{"document_save", "timer"}, "document_save"},
        {{"apply_wait", "apply_ack"}, "apply_ack"},
        {{"apply_wait", "something_new"}, "something_new"},
        {{"start", "vw_edit"}, "start"},
        {{"apply_wait", "start"}, "start"},
        {{"focus_loss", "timer"}, "focus_loss"},
        {{"vw_edit", "lighting_device_state"}, "lighting_device_state"},
        {{"manual", "document_open_ready", "vw_edit"}, "manual"},
        {{"document_open_ready", ""}, "document_open_ready"},
        {{""}, "vw_edit"},
        {{"apply_ack", ""}, "vw_edit"},
    };
    for (const Case& c : cases) {
        SyncScheduler schedule;
        for (const std::string& trigger : c.queued) schedule.Queue(trigger);
        EXPECT_TRUE(schedule.State().has_pending_trigger);
        EXPECT_EQ(schedule.State().pending_trigger, c.kept) << ::testing::PrintToString(c.queued);
        // The state is read before this call because taking the trigger clears both the flag and
        // the text, as the checks after it require.
        EXPECT_EQ(schedule.TakeQueued(), c.kept);
        EXPECT_FALSE(schedule.State().has_pending_trigger);
        EXPECT_TRUE(schedule.State().pending_trigger.empty());
        EXPECT_EQ(schedule.TakeQueued(), std::nullopt) << "taken once";
    }
}

TEST(SyncSchedule, WhatTheIdleTickStarts) {
    // An empty `starts` means that the idle tick starts nothing. `observation_underway` is not
    // part of the schedule; it is handed to DueAtIdle() with the time.
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool observation_underway;
        std::optional<std::string> starts;
    };
    // Most limits are tried on both sides, and the limit itself counts as due: 59 and 60 seconds
    // for a clean drawing, 19 and 20 with edits, 9 and 10 during an adoption, 14 and 15 for the
    // first back-off. The 60 seconds run from the last observation, so an apply wait one second
    // ago does not put the timer off; the adoption's 10 seconds run from the last run. A review of
    // 2500 ms stored at kNow - 2 ends at kNow + 1, one of 2000 ms at kNow.
    const Case cases[] = {
        {"a document never observed", {}, false, "timer"},
        {"an observation under way", {}, true, std::nullopt},
        {"clean, observed 59 s ago, not ready", {Succeeded(kNow - 59)}, false, std::nullopt},
        {"clean, observed 59 s ago, ready", {Baseline(kNow - 59)}, false, "apply_wait"},
        {"clean, observed 60 s ago", {Succeeded(kNow - 60)}, false, "timer"},
        {"clean, last observed 60 s ago, an apply wait since",
         {Baseline(kNow - 60), Succeeded(kNow - 1, {.observed = false})}, false, "timer"},
        {"edited, observed 19 s ago", {Baseline(kNow - 19), Edited(), TookQueued()}, false, std::nullopt},
        {"edited, observed 20 s ago", {Baseline(kNow - 20), Edited(), TookQueued()}, false, "timer"},
        {"edited, observed 20 s ago, an observation under way",
         {Baseline(kNow - 20), Edited(), TookQueued()}, true, std::nullopt},
        {"quiet after focus gain", {FocusGained(kNow - 1)}, false, std::nullopt},
        {"inside the back-off window", {Failed(kNow - 14, "vw_edit")}, false, std::nullopt},
        {"the back-off window over", {Failed(kNow - 15, "vw_edit")}, true, "vw_edit"},
        {"the back-off window over, no trigger named", {Baseline(kNow - 1), Failed(kNow - 15)}, false, "timer"},
        {"an adoption, last run 9 s ago", {AdoptionReported(true), Succeeded(kNow - 9)}, false, std::nullopt},
        {"an adoption, last run 10 s ago", {AdoptionReported(true), Succeeded(kNow - 10)}, false, "apply_wait"},
        {"an adoption ended", {AdoptionReported(true), AdoptionReported(false), Succeeded(kNow - 10)}, false,
         std::nullopt},
        {"the pull after focus gain", {FocusGained(kNow - 2), Succeeded(kNow - 1)}, false, "focus_pull"},
        {"the pull after focus gain, with edits",
         {FocusGained(kNow - 2), Baseline(kNow - 1), Edited(), TookQueued()}, false, std::nullopt},
        {"the pull after focus gain, disarmed by a failure", {FocusGained(kNow - 2), Failed(kNow - 15)}, false,
         "timer"},
        {"a review window dropped the mapping refresh, not over",
         {Baseline(kNow - 5), MappingChangedBy(kNow - 2, 2500), TookQueued()}, false, std::nullopt},
        {"a review window dropped the mapping refresh, over",
         {Baseline(kNow - 5), MappingChangedBy(kNow - 2, 2000), TookQueued()}, false, "field_mapping_refresh"},
        {"a review window with no refresh owed", {Baseline(kNow - 5), Succeeded(kNow - 2, {.review_retry_after_ms = 2000})},
         false, "apply_wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncScheduler schedule = After(c.events);
        // This call changes the schedule: a retry or focus pull that it finds due is used up, so
        // that the next tick does not start it again.
        EXPECT_EQ(schedule.DueAtIdle(kNow, c.observation_underway), c.starts);
        // Read after DueAtIdle(), and checked for each row, whatever it started. In the row that
        // failed at kNow - 15 the window ends at kNow, so its retry trigger must be gone; the one
        // that failed at kNow - 14 may keep it, since its window ends at kNow + 1.
        const SyncSchedule& state = schedule.State();
        EXPECT_TRUE(state.retry_trigger.empty() || state.retry_not_before > kNow) << "a retry starts once";
        EXPECT_TRUE(state.focus_pull_at == 0 || state.focus_pull_at > kNow) << "a pull is taken once";
    }
}

// Failures in a row wait 15, 30, 60, 120, then 300 seconds; the same failure
// with the same delay is not shown twice, another one is; only some triggers
// pass the window; a success ends it.
TEST(SyncSchedule, TheBackoffAfterFailures) {
    struct Step {
        const char* message;
        int64_t delay;
        bool shown;
    };
    // A failure is shown when its text or its delay differs from what was last shown. The fifth
    // step returns to text A at 300 seconds after B at 120 and is shown; the sixth and seventh
    // repeat A at 300 and are not; the eighth is shown for its text alone, as the delay has
    // stopped growing.
    const Step steps[] = {
        {"Rigbinder Sync: A.", 15, true},   {"Rigbinder Sync: A.", 30, true},  {"Rigbinder Sync: B.", 60, true},
        {"Rigbinder Sync: B.", 120, true},  {"Rigbinder Sync: A.", 300, true}, {"Rigbinder Sync: A.", 300, false},
        {"Rigbinder Sync: A.", 300, false}, {"Rigbinder Sync: B.", 300, true},
    };
    SyncScheduler schedule;
    // Arms a focus pull so that the loop can prove that a failure disarms it.
    schedule.FocusGained(kNow);
    int64_t now = kNow;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // The first failure names no trigger to retry, and the schedule then keeps timer as the
        // one to run when the window ends.
        const RetryNotice notice = schedule.RunFailed(steps[i].message, i == 0 ? "" : "vw_edit", now);
        EXPECT_EQ(notice.delay_seconds, steps[i].delay);
        EXPECT_EQ(notice.show, steps[i].shown);
        if (notice.show) schedule.FailureShown(steps[i].message, notice.delay_seconds);
        const SyncSchedule& state = schedule.State();
        EXPECT_EQ(state.retry_not_before, now + steps[i].delay);
        EXPECT_EQ(state.retry_trigger, i == 0 ? "timer" : "vw_edit");
        EXPECT_EQ(state.last_run_finished_at, now);
        EXPECT_EQ(state.focus_pull_at, 0);
        EXPECT_EQ(state.consecutive_failures, static_cast<int32_t>(i + 1));
        EXPECT_TRUE(schedule.AfterFailure());
        // Failures come one second apart, each inside the window of the one before. The window is
        // counted anew from each: the second, at kNow + 1 with a delay of 30, ends at kNow + 31.
        ++now;
    }
    // A message never shown (the host refused it) is not taken as said.
    SyncScheduler unshown;
    EXPECT_TRUE(unshown.RunFailed("Rigbinder Sync: down.", "", kNow).show);
    EXPECT_TRUE(unshown.RunFailed("Rigbinder Sync: down.", "", kNow).show);
    EXPECT_EQ(unshown.State().retry_trigger, "timer");
    // RunFailed() alone does not record the text; it is FailureShown(), not called here, that
    // does.
    EXPECT_TRUE(unshown.State().last_error_message.empty());

    // The loop stepped once past its last failure. With eight steps `now` is kNow + 8, the last
    // failure was at kNow + 7, and its window ends at kNow + 307.
    const int64_t last = now - 1;
    struct Request {
        const char* trigger;
        int64_t at;
        bool dropped;
    };
    // The four dropped triggers are tried in the window's last second, while manual, focus_gain
    // and the two document_open ones pass even at its start. At last + 300 the window is over and
    // a timer passes too.
    const Request requests[] = {
        {"timer", last + 299, true},
        {"vw_edit", last + 299, true},
        {"apply_wait", last + 299, true},
        {"document_save", last + 299, true},
        {"manual", last + 299, false},
        {"focus_gain", last, false},
        {"document_open", last, false},
        {"document_open_ready", last, false},
        {"timer", last + 300, false},
    };
    for (const Request& r : requests) EXPECT_EQ(schedule.Drops(r.trigger, r.at), r.dropped) << r.trigger;

    // The checks below hold for the two calls together; they do not tell which of them cleared a
    // given field.
    schedule.FailureCleared();
    schedule.RunSucceeded({.observed = true, .began_at_generation = schedule.ChangeGeneration()}, now);
    const SyncSchedule& state = schedule.State();
    EXPECT_EQ(state.consecutive_failures, 0);
    EXPECT_EQ(state.retry_not_before, 0);
    EXPECT_TRUE(state.retry_trigger.empty());
    EXPECT_TRUE(state.last_error_message.empty());
    EXPECT_FALSE(schedule.AfterFailure());
    // Asked one second after the last failure, when 299 seconds of its window would remain, so the
    // window must have been lifted and not merely run out.
    EXPECT_FALSE(schedule.Drops("timer", now));
}

TEST(SyncSchedule, FocusGainQuietsThenPullsAndFocusLossReportsEditsAfterAGap) {
    SyncScheduler schedule;
    schedule.FocusGained(kNow);
    EXPECT_EQ(schedule.State().quiet_until, kNow + 2);
    EXPECT_EQ(schedule.State().focus_pull_at, kNow + 2);
    // Without a stored observation the document would count as never observed, and a timer would
    // be due. With one, the focus pull is the only thing that can start at kNow + 2.
    schedule.RunSucceeded({.observed = true}, kNow);
    EXPECT_EQ(schedule.DueAtIdle(kNow + 1, false), std::nullopt);
    EXPECT_EQ(schedule.DueAtIdle(kNow + 2, false), "focus_pull");
    EXPECT_EQ(schedule.State().focus_pull_at, 0);

    struct Case {
        const char* name;
        std::vector<Event> events;
        bool reports;
    };
    // The gap needed is three seconds since the last finished run. The row without a finished run
    // cannot use Edited(), which marks no edits before a baseline, nor Baseline(), which stores a
    // run; an apply that asks for a reading marks edits without either.
    const Case cases[] = {
        {"no edits", {Baseline(kNow - 10)}, false},
        {"edits, no run finished yet", {[](SyncScheduler& s) { s.AppliedDevicesNeedReading(); }}, true},
        {"edits, the last run 2 s ago", {Baseline(kNow - 2), Edited()}, false},
        {"edits, the last run 3 s ago", {Baseline(kNow - 3), Edited()}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(After(c.events).FocusLossReports(kNow), c.reports) << c.name;
}

// What the document's events do to the schedule: the state they leave and
// what is queued.
TEST(SyncSchedule, DocumentEvents) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::function<void(const SyncSchedule&)> expect;
    };
    // Gives a switch something to clear in each field that is checked. The focus gain has to come
    // last, because an edit after it would disarm the pull.
    const std::vector<Event> ready_and_edited = {Baseline(kNow - 5), Edited(), FocusGained(kNow - 1)};
    const Case cases[] = {
        {"an edit before the baseline queues only the baseline observation",
         {Edited()},
         [](const SyncSchedule& s) {
             // Before a baseline no edit needs to be remembered, as the queued observation will
             // read the whole drawing. The generation still moves on.
             EXPECT_FALSE(s.local_edits_pending);
             EXPECT_EQ(s.change_generation, 1u) << "a run reading the drawing is overtaken";
             EXPECT_EQ(s.pending_trigger, "document_open_ready");
         }},
        {"two edits before the baseline", {Edited(), Edited()},
         [](const SyncSchedule& s) { EXPECT_EQ(s.pending_trigger, "document_open_ready") << "40 beats 25"; }},
        {"an edit after the baseline is pending and queued",
         {Baseline(kNow - 5), Edited("")},
         [](const SyncSchedule& s) {
             EXPECT_TRUE(s.local_edits_pending);
             // The edit alone counts: making the baseline did not move the generation.
             EXPECT_EQ(s.change_generation, 1u);
             EXPECT_EQ(s.pending_trigger, "vw_edit");
         }},
        {"an edit disarms the focus pull", {FocusGained(kNow), Edited()},
         [](const SyncSchedule& s) { EXPECT_EQ(s.focus_pull_at, 0); }},
        {"a document opened or activated starts over",
         {ready_and_edited[0], ready_and_edited[1], ready_and_edited[2],
          [](SyncScheduler& s) { s.DocumentSwitched(); }},
         [](const SyncSchedule& s) {
             EXPECT_FALSE(s.local_edits_pending);
             EXPECT_FALSE(s.document_ready);
             EXPECT_EQ(s.change_generation, 2u) << "the edit's and the switch's";
             EXPECT_EQ(s.last_observation_at, 0);
             EXPECT_EQ(s.focus_pull_at, 0);
             EXPECT_EQ(s.quiet_until, 0);
         }},
        {"an adoption is dropped by a switch", {AdoptionReported(true), [](SyncScheduler& s) { s.DocumentSwitched(); }},
         [](const SyncSchedule& s) { EXPECT_FALSE(s.adoption_in_progress); }},
        {"a document closed is not kept quiet",
         {FocusGained(kNow), [](SyncScheduler& s) { s.DocumentClosed(); }},
         [](const SyncSchedule& s) { EXPECT_EQ(s.quiet_until, 0); }},
        {"Start Sync waits for the start run's baseline", {Baseline(kNow - 5), [](SyncScheduler& s) { s.Started(); }},
         [](const SyncSchedule& s) { EXPECT_FALSE(s.document_ready); }},
        {"Stop Sync and Reset forget the baseline and the observation",
         {Baseline(kNow - 5), [](SyncScheduler& s) { s.Stopped(); }},
         [](const SyncSchedule& s) {
             EXPECT_FALSE(s.document_ready);
             EXPECT_EQ(s.last_observation_at, 0);
         }},
        {"the session's end leaves nothing queued, pulled, adopted or retried",
         {FocusGained(kNow), AdoptionReported(true), Failed(kNow), Queued("manual"),
          [](SyncScheduler& s) { s.SessionEnded(); }},
         [](const SyncSchedule& s) {
             EXPECT_FALSE(s.has_pending_trigger);
             EXPECT_EQ(s.focus_pull_at, 0);
             EXPECT_FALSE(s.adoption_in_progress);
             EXPECT_TRUE(s.retry_trigger.empty());
         }},
        {"the session's end leaves the baseline for the next open or activation",
         {Baseline(kNow - 5), [](SyncScheduler& s) { s.SessionEnded(); }},
         [](const SyncSchedule& s) { EXPECT_TRUE(s.document_ready); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // State() refers into the temporary scheduler, which lives until this statement ends. A
        // check may read it but must not keep the reference.
        c.expect(After(c.events).State());
    }
}

// What a finished run leaves queued and set, by what it reported.
TEST(SyncSchedule, FinishedRuns) {
    // The check is given the scheduler and not just its state, because rows also ask
    // EditsPending() and DocumentReady().
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::function<void(const SyncScheduler&)> expect;
    };
    const auto queued = [](const char* trigger) {
        return [trigger](const SyncScheduler& s) {
            // A null trigger stands for an empty queue and must be handled apart, since comparing
            // a std::string with a null pointer is undefined.
            if (trigger == nullptr) {
                EXPECT_FALSE(s.State().has_pending_trigger);
            } else {
                EXPECT_EQ(s.State().pending_trigger, trigger);
            }
        };
    };
    const Event changed_under_run = [](SyncScheduler& s) { s.DocumentChangedUnderRun(); };
    const Event apply_wait_answered = [](SyncScheduler& s) { s.ApplyWaitAnswered(); };
    // A drawing that changed under a run has to be read again: as an edit if there is a baseline,
    // otherwise by a baseline observation. One that is already queued, such as
    // document_activate_ready, keeps its name, while a queued timer gives way.
    const Case cases[] = {
        {"the drawing changed under a run, with a baseline", {Baseline(kNow), FocusGained(kNow), changed_under_run},
         [](const SyncScheduler& s) {
             EXPECT_EQ(s.State().pending_trigger, "vw_edit");
             EXPECT_EQ(s.State().focus_pull_at, 0);
         }},
        {"the drawing changed under a run, no baseline", {changed_under_run}, queued("document_open_ready")},
        {"the drawing changed under a run, no baseline, a baseline run queued",
         {Queued("document_activate_ready"), changed_under_run}, queued("document_activate_ready")},
        {"the drawing changed under a run, no baseline, a timer queued", {Queued("timer"), changed_under_run},
         queued("document_open_ready")},
        {"an apply asks for a reading", {Baseline(kNow), [](SyncScheduler& s) { s.AppliedDevicesNeedReading(); }},
         [](const SyncScheduler& s) {
             EXPECT_TRUE(s.EditsPending());
             EXPECT_EQ(s.State().change_generation, 1u);
             EXPECT_EQ(s.State().pending_trigger, "vw_edit");
         }},
        {"an observation settles the edits", {Baseline(kNow - 5), Edited(), Succeeded(kNow)},
         [](const SyncScheduler& s) { EXPECT_FALSE(s.EditsPending()); }},
        {"an observation begun before the edit does not settle it",
         {Baseline(kNow - 5), Edited(), Succeeded(kNow, {.observed = true, .began_at_generation = 99})},
         [](const SyncScheduler& s) { EXPECT_TRUE(s.EditsPending()); }},
        {"a run that does not observe settles nothing",
         {Baseline(kNow - 5), Edited(), Succeeded(kNow, {.observed = false})},
         [](const SyncScheduler& s) { EXPECT_TRUE(s.EditsPending()); }},
        {"an observation that found another mapping settles nothing",
         {Baseline(kNow - 5), Edited(), Succeeded(kNow, {.observed = true, .mapping_changed = true})},
         [](const SyncScheduler& s) { EXPECT_TRUE(s.EditsPending()); }},
        {"a changed mapping is refreshed over any queued trigger",
         {Queued("start"), FocusGained(kNow), [](SyncScheduler& s) { s.MappingChanged(); }},
         [](const SyncScheduler& s) {
             EXPECT_EQ(s.State().pending_trigger, "field_mapping_refresh");
             EXPECT_EQ(s.State().focus_pull_at, 0);
         }},
        {"an adoption is no baseline", {AdoptionReported(true), Succeeded(kNow)},
         [](const SyncScheduler& s) {
             EXPECT_TRUE(s.State().adoption_in_progress);
             EXPECT_FALSE(s.DocumentReady());
         }},
        {"the end of an adoption queues a baseline observation",
         {AdoptionReported(true),
          [](SyncScheduler& s) {
              // True here because an adoption was in progress. The flag has to be passed on
              // through adoption_ended, from which the run queues the observation that makes the
              // baseline.
              const bool ended = s.AdoptionReported(false);
              EXPECT_TRUE(ended);
              s.RunSucceeded({.adoption_ended = ended}, kNow);
          }},
         [](const SyncScheduler& s) {
             EXPECT_FALSE(s.State().adoption_in_progress);
             EXPECT_EQ(s.State().pending_trigger, "document_open_ready");
         }},
        {"an apply wait goes on while ready and clean", {Baseline(kNow), apply_wait_answered}, queued("apply_wait")},
        {"an apply wait stops without a baseline", {apply_wait_answered}, queued(nullptr)},
        {"an apply wait yields to unsynced edits", {Baseline(kNow), Edited(), TookQueued(), apply_wait_answered},
         queued(nullptr)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.expect(After(c.events));
    }
}

// Once another mapping came, every observation is the full refresh until a
// full observation makes a baseline under it; runs that do not observe, and
// full observations, keep their names.
TEST(SyncSchedule, AnOwedMappingRefreshIsEveryObservationUntilABaseline) {
    // Ready first, then another mapping without a review window: the refresh is owed and also
    // still queued.
    const std::vector<Event> changed = {Baseline(kNow - 5), MappingChangedBy(kNow - 1)};
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<const char*> triggers;
        const char* starts_as;  // nullptr: as asked
    };
    const Case cases[] = {
        {"no mapping changed", {Baseline(kNow - 5)}, {"vw_edit", "timer", "focus_gain"}, nullptr},
        {"deltas, once it changed",
         changed,
         {"vw_edit", "timer", "focus_pull", "focus_gain", "focus_loss", "document_save", "lighting_device_state",
          "pending", "something_new"},
         "field_mapping_refresh"},
        {"full observations and runs that do not observe",
         changed,
         {"manual", "start", "document_open_ready", "apply_wait", "apply_ack", "document_open"},
         nullptr},
        {"after an observation that made no baseline (an adoption)",
         {changed[0], changed[1], Succeeded(kNow)}, {"vw_edit"}, "field_mapping_refresh"},
        {"after a failure", {changed[0], changed[1], Failed(kNow)}, {"timer"}, "field_mapping_refresh"},
        {"after the baseline under the new mapping", {changed[0], changed[1], Baseline(kNow)}, {"vw_edit", "timer"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* trigger : c.triggers) {
            // Both branches are plain C strings; a null `starts_as` expects the trigger back under
            // its own name.
            const std::string expected = c.starts_as == nullptr ? trigger : c.starts_as;
            EXPECT_EQ(After(c.events).StartsAs(trigger), expected) << trigger;
            SyncScheduler queued = After(c.events);
            // MappingChangedBy() left field_mapping_refresh queued, and it outranks other
            // triggers. Without emptying the queue first, a manual request would be measured
            // against it instead of being stored under its own name.
            queued.TakeQueued();
            queued.Queue(trigger);
            EXPECT_EQ(queued.State().pending_trigger, expected) << trigger << ", queued";
        }
    }

    // An edit queued over the refresh leaves the refresh, and still pending.
    SyncScheduler edited = After({changed[0], changed[1], Edited()});
    EXPECT_TRUE(edited.EditsPending());
    EXPECT_EQ(edited.TakeQueued(), "field_mapping_refresh");
}

// A review blocks the apply wait for the whole seconds the service asked,
// rounded up, at least one.
TEST(SyncSchedule, AReviewKeepsTheApplyWaitAway) {
    struct Case {
        int32_t retry_after_ms;
        int64_t seconds;
    };
    // 2500 ms becomes 3 seconds and 1001 ms becomes 2, while exactly 1000 ms stays 1. Zero and
    // negative values are raised to one second, so a review always holds the apply wait back for a
    // moment.
    for (const Case c : {Case{2500, 3}, Case{0, 1}, Case{-5, 1}, Case{1000, 1}, Case{1001, 2}}) {
        SyncScheduler schedule;
        schedule.RunSucceeded({.review_retry_after_ms = c.retry_after_ms}, kNow);
        EXPECT_EQ(schedule.State().retry_not_before, kNow + c.seconds) << c.retry_after_ms;
        // The last second of the window still blocks and its end does not: for 2500 ms, kNow + 2
        // is dropped and kNow + 3 passes.
        EXPECT_TRUE(schedule.Drops("apply_wait", kNow + c.seconds - 1));
        EXPECT_FALSE(schedule.Drops("apply_wait", kNow + c.seconds));
        EXPECT_TRUE(schedule.State().retry_trigger.empty()) << "nothing is retried at its end";
    }
}

}  // namespace
}  // namespace RGSync
