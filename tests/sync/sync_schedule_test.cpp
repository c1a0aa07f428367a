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

constexpr int64_t kNow = 1'800'000'000;

TEST(SyncSchedule, TheQueuedTriggerIsTheOneOfHighestPriorityLatestOnTies) {
    struct Case {
        std::vector<std::string> queued;
        const char* kept;
    };
    const Case cases[] = {
        {{"apply_wait", "timer"}, "timer"},
        {{"timer", "apply_wait"}, "timer"},
        {{"vw_edit", "lighting_device_state"}, "lighting_device_state"},
        {{"manual", "document_open_ready", "vw_edit"}, "manual"},
        {{""}, "vw_edit"},
        {{"apply_ack", ""}, "vw_edit"},
    };
    for (const Case& c : cases) {
        SyncSchedule schedule;
        for (const std::string& trigger : c.queued) QueueInSchedule(schedule, trigger);
        EXPECT_TRUE(schedule.has_pending_trigger);
        EXPECT_EQ(schedule.pending_trigger, c.kept) << ::testing::PrintToString(c.queued);
        ClearQueuedTrigger(schedule);
        EXPECT_FALSE(schedule.has_pending_trigger);
        EXPECT_TRUE(schedule.pending_trigger.empty());
    }
}

TEST(SyncSchedule, WhatTheIdleTickStarts) {
    struct Case {
        const char* name;
        std::function<void(SyncSchedule&)> given;
        bool observation_underway;
        std::optional<std::string> starts;
    };
    const Case cases[] = {
        {"a document never observed", [](SyncSchedule&) {}, false, "timer"},
        {"an observation under way", [](SyncSchedule&) {}, true, std::nullopt},
        {"clean, observed 59 s ago, not ready", [](SyncSchedule& s) { s.last_observation_at = kNow - 59; }, false,
         std::nullopt},
        {"clean, observed 59 s ago, ready",
         [](SyncSchedule& s) {
             s.last_observation_at = kNow - 59;
             s.document_ready = true;
         },
         false, "apply_wait"},
        {"clean, observed 60 s ago", [](SyncSchedule& s) { s.last_observation_at = kNow - 60; }, false, "timer"},
        {"edited, observed 19 s ago",
         [](SyncSchedule& s) {
             s.last_observation_at = kNow - 19;
             s.local_edits_pending = true;
             s.document_ready = true;
         },
         false, std::nullopt},
        {"edited, observed 20 s ago",
         [](SyncSchedule& s) {
             s.last_observation_at = kNow - 20;
             s.local_edits_pending = true;
         },
         false, "timer"},
        {"quiet after focus gain", [](SyncSchedule& s) { s.quiet_until = kNow + 1; }, false, std::nullopt},
        {"inside the back-off window",
         [](SyncSchedule& s) {
             s.retry_not_before = kNow + 1;
             s.retry_trigger = "vw_edit";
         },
         false, std::nullopt},
        {"the back-off window over",
         [](SyncSchedule& s) {
             s.retry_not_before = kNow;
             s.retry_trigger = "vw_edit";
         },
         true, "vw_edit"},
        {"an adoption, last run 9 s ago",
         [](SyncSchedule& s) {
             s.adoption_in_progress = true;
             s.last_run_finished_at = kNow - 9;
             s.last_observation_at = kNow - 1;
         },
         false, std::nullopt},
        {"an adoption, last run 10 s ago",
         [](SyncSchedule& s) {
             s.adoption_in_progress = true;
             s.last_run_finished_at = kNow - 10;
         },
         false, "apply_wait"},
        {"the pull after focus gain",
         [](SyncSchedule& s) {
             s.focus_pull_at = kNow;
             s.last_observation_at = kNow - 1;
         },
         false, "focus_pull"},
        {"the pull after focus gain, with edits",
         [](SyncSchedule& s) {
             s.focus_pull_at = kNow;
             s.local_edits_pending = true;
             s.last_observation_at = kNow - 1;
         },
         false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncSchedule schedule;
        c.given(schedule);
        EXPECT_EQ(DueIdleTrigger(schedule, kNow, c.observation_underway), c.starts);
        EXPECT_TRUE(schedule.retry_trigger.empty() || schedule.retry_not_before > kNow) << "a retry starts once";
        EXPECT_TRUE(schedule.focus_pull_at == 0 || schedule.focus_pull_at > kNow) << "a pull is taken once";
    }
}

// Failures in a row wait 15, 30, 60, 120, then 300 seconds; the same failure
// with the same delay is not shown twice; only some triggers pass the window.
TEST(SyncSchedule, TheBackoffAfterFailures) {
    SyncSchedule schedule;
    schedule.focus_pull_at = kNow + 5;
    const int64_t delays[] = {15, 30, 60, 120, 300, 300};
    const bool shown[] = {true, true, true, true, true, false};
    for (size_t i = 0; i < std::size(delays); ++i) {
        SCOPED_TRACE(i);
        const RetryNotice notice = OpenBackoff(schedule, "Rigbinder Sync: down.", i == 0 ? "" : "vw_edit", kNow);
        EXPECT_EQ(notice.delay_seconds, delays[i]);
        EXPECT_EQ(notice.show, shown[i]);
        if (notice.show) NoteShownFailure(schedule, "Rigbinder Sync: down.", notice.delay_seconds);
        EXPECT_EQ(schedule.retry_not_before, kNow + delays[i]);
        EXPECT_EQ(schedule.retry_trigger, i == 0 ? "timer" : "vw_edit");
        EXPECT_EQ(schedule.last_run_finished_at, kNow);
        EXPECT_EQ(schedule.focus_pull_at, 0);
    }
    EXPECT_TRUE(OpenBackoff(schedule, "Rigbinder Sync: other.", "", kNow).show);

    struct Request {
        const char* trigger;
        int64_t at;
        bool dropped;
    };
    const Request requests[] = {
        {"timer", kNow + 299, true},   {"vw_edit", kNow + 299, true}, {"manual", kNow + 299, false},
        {"focus_gain", kNow, false},   {"timer", kNow + 300, false},
    };
    for (const Request& r : requests) EXPECT_EQ(InsideBackoff(schedule, r.trigger, r.at), r.dropped) << r.trigger;
}

TEST(SyncSchedule, FocusGainQuietsThenPullsAndFocusLossReportsEditsAfterAGap) {
    SyncSchedule schedule;
    QuietForFocus(schedule, kNow);
    EXPECT_EQ(schedule.quiet_until, kNow + 2);
    EXPECT_EQ(schedule.focus_pull_at, kNow + 2);
    schedule.last_observation_at = kNow;
    EXPECT_EQ(DueIdleTrigger(schedule, kNow + 1, false), std::nullopt);
    EXPECT_EQ(DueIdleTrigger(schedule, kNow + 2, false), "focus_pull");

    struct Case {
        bool edits;
        int64_t finished_ago;  // < 0: no run finished yet
        bool reports;
    };
    const Case cases[] = {{false, -1, false}, {true, -1, true}, {true, 2, false}, {true, 3, true}};
    for (const Case& c : cases) {
        SyncSchedule s;
        s.local_edits_pending = c.edits;
        s.last_run_finished_at = c.finished_ago < 0 ? 0 : kNow - c.finished_ago;
        EXPECT_EQ(FocusLossReports(s, kNow), c.reports) << c.edits << " " << c.finished_ago;
    }
}

}  // namespace
}  // namespace RGSync
