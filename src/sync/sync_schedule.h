#pragma once

// The schedule of runs, driven by the clock alone: the single queued
// trigger, the back-off after failures, and what the idle tick starts when
// nothing is queued. It holds no host; the controller feeds it the time and
// what it knows of the run under way, and starts what it decides.

#include <cstdint>
#include <optional>
#include <string>

namespace RGSync {

// The main-thread scheduling state of the controller (times in Unix seconds,
// 0 = never / not armed).
struct SyncSchedule {
    bool local_edits_pending = false;   // Lighting Device edits since the last observation
    bool document_ready = false;        // a baseline run of the current document succeeded
    bool adoption_in_progress = false;  // the last handshake reported a revision adoption
    bool has_pending_trigger = false;
    std::string pending_trigger;       // the single queued trigger
    int32_t consecutive_failures = 0;  // the back-off index
    uint64_t change_generation = 0;    // see SyncController::cancel_generation_
    int64_t last_run_finished_at = 0;
    int64_t last_observation_at = 0;
    int64_t quiet_until = 0;  // the idle tick starts nothing before this time
    int64_t focus_pull_at = 0;
    int64_t retry_not_before = 0;    // back-off window end
    std::string retry_trigger;       // started by the idle tick when the window ends; empty = none
    std::string last_error_message;  // an identical failure is not shown twice in a row...
    int64_t last_error_delay = 0;    // ...with the same delay (the shown delay stays true)
};

// Queues a trigger ("vw_edit" when empty): it replaces the queued one unless
// that one has a higher priority.
void QueueInSchedule(SyncSchedule& schedule, const std::string& trigger);
void ClearQueuedTrigger(SyncSchedule& schedule);

// Whether a request for `trigger` at `now` falls inside the back-off window
// (and is dropped); some triggers bypass it.
bool InsideBackoff(const SyncSchedule& schedule, const std::string& trigger, int64_t now);

// What the idle tick of an enabled document starts at `now` once the queued
// trigger was handled, if anything: the retry the back-off promised, an
// adoption poll, the pull after focus gain, the timer's observation (not
// while an observation is under way), or an apply wait.
std::optional<std::string> DueIdleTrigger(SyncSchedule& schedule, int64_t now, bool observation_underway);

// A failure at `now`: opens the back-off window, after which the idle tick
// starts `retry_trigger` ("timer" when empty). `show` is false when the same
// failure with the same delay was shown last.
struct RetryNotice {
    int64_t delay_seconds = 0;
    bool show = false;
};
RetryNotice OpenBackoff(SyncSchedule& schedule, const std::string& message, const std::string& retry_trigger,
                        int64_t now);
// The failure's message was shown with its delay.
void NoteShownFailure(SyncSchedule& schedule, const std::string& message, int64_t delay_seconds);

// Focus gain at `now`: the idle tick stays quiet for a moment, then pulls.
void QuietForFocus(SyncSchedule& schedule, int64_t now);
// Whether focus loss at `now` reports the pending edits: only when there are
// some and the last run finished a moment ago at least.
bool FocusLossReports(const SyncSchedule& schedule, int64_t now);

}  // namespace RGSync
