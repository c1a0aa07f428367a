#include "sync/sync_schedule.h"

#include <utility>

#include "sync/retry_backoff.h"
#include "sync/triggers.h"

namespace RGSync {
namespace {

// A clean document is re-observed this often; unsynced edits are observed at
// the latest this long after the last observation.
constexpr int64_t kCleanObservationAge = 60;
constexpr int64_t kEditedObservationAge = 20;
// While a revision adoption is in progress, the service is asked this often.
constexpr int64_t kAdoptionPollSeconds = 10;
// Focus gain keeps the idle schedule quiet this long, then pulls.
constexpr int64_t kFocusQuietSeconds = 2;
// Focus loss reports edits only when the last run finished this long ago.
constexpr int64_t kFocusLossMinimumGap = 3;

}  // namespace

void QueueInSchedule(SyncSchedule& schedule, const std::string& trigger) {
    const std::string name = trigger.empty() ? "vw_edit" : trigger;
    schedule.has_pending_trigger = true;
    if (schedule.pending_trigger.empty() || TriggerPriority(name) >= TriggerPriority(schedule.pending_trigger)) {
        schedule.pending_trigger = name;
    }
}

void ClearQueuedTrigger(SyncSchedule& schedule) {
    schedule.has_pending_trigger = false;
    schedule.pending_trigger.clear();
}

bool InsideBackoff(const SyncSchedule& schedule, const std::string& trigger, int64_t now) {
    return !BypassesRetryDelay(trigger) && schedule.retry_not_before > 0 && now < schedule.retry_not_before;
}

std::optional<std::string> DueIdleTrigger(SyncSchedule& schedule, int64_t now, bool observation_underway) {
    if (now < schedule.quiet_until) return std::nullopt;
    if (schedule.retry_not_before > 0 && now < schedule.retry_not_before) return std::nullopt;

    // The back-off window is over: the retry the failure message promised.
    if (!schedule.retry_trigger.empty()) return std::exchange(schedule.retry_trigger, {});

    if (schedule.adoption_in_progress &&
        (schedule.last_run_finished_at <= 0 || now - schedule.last_run_finished_at >= kAdoptionPollSeconds)) {
        return "apply_wait";
    }
    if (schedule.focus_pull_at > 0 && now >= schedule.focus_pull_at) {
        schedule.focus_pull_at = 0;
        if (!schedule.local_edits_pending) return "focus_pull";
    }
    // A timer is not queued behind an observation still under way: the tick
    // that collects it decides, with its age. Queued, it would read the whole
    // drawing again right after a document's first observation, which reads
    // as overdue until that run ends. (Behind a run that does not observe,
    // such as an apply wait, it is queued as before.)
    const int64_t age = schedule.last_observation_at > 0 ? now - schedule.last_observation_at : kCleanObservationAge;
    if ((schedule.local_edits_pending ? age >= kEditedObservationAge : age >= kCleanObservationAge) &&
        !observation_underway) {
        return "timer";
    }
    if (schedule.document_ready && !schedule.local_edits_pending) return "apply_wait";
    return std::nullopt;
}

RetryNotice OpenBackoff(SyncSchedule& schedule, const std::string& message, const std::string& retry_trigger,
                        int64_t now) {
    const int32_t previous_failures = schedule.consecutive_failures;
    if (previous_failures < INT32_MAX) schedule.consecutive_failures = previous_failures + 1;
    const int64_t delay = RetryDelaySeconds(previous_failures);
    schedule.last_run_finished_at = now;
    schedule.retry_not_before = now + delay;
    schedule.retry_trigger = retry_trigger.empty() ? "timer" : retry_trigger;
    schedule.focus_pull_at = 0;
    // The same failure is shown again only when its delay grew, so that the
    // delay the user reads is the real one.
    const bool repeated = !schedule.last_error_message.empty() && schedule.last_error_message == message &&
                          schedule.last_error_delay == delay;
    return {delay, !repeated};
}

void NoteShownFailure(SyncSchedule& schedule, const std::string& message, int64_t delay_seconds) {
    schedule.last_error_message = message;
    schedule.last_error_delay = delay_seconds;
}

void QuietForFocus(SyncSchedule& schedule, int64_t now) {
    schedule.quiet_until = now + kFocusQuietSeconds;
    schedule.focus_pull_at = schedule.quiet_until;
}

bool FocusLossReports(const SyncSchedule& schedule, int64_t now) {
    if (!schedule.local_edits_pending) return false;
    const int64_t finished = schedule.last_run_finished_at;
    return finished <= 0 || now - finished >= kFocusLossMinimumGap;
}

}  // namespace RGSync
