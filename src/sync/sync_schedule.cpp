#include "sync/sync_schedule.h"

#include <algorithm>
#include <string_view>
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

constexpr std::string_view kMappingRefreshTrigger = "field_mapping_refresh";

// Whole seconds to stay away after the service asked to wait for a review,
// rounded up, at least one.
int64_t ReviewRetrySeconds(int32_t retry_after_ms) {
    return std::max<int64_t>(1, (static_cast<int64_t>(retry_after_ms) + 999) / 1000);
}

}  // namespace

bool SyncScheduler::Drops(const std::string& trigger, int64_t now) const {
    return !BypassesRetryDelay(trigger) && state_.retry_not_before > 0 && now < state_.retry_not_before;
}

std::string SyncScheduler::StartsAs(const std::string& trigger) const {
    // The stored states were recorded under the old mapping: a delta against
    // them would report every device as edited. The refresh observes in full
    // and covers whatever the other trigger would have reported.
    if (state_.mapping_refresh_owed && ObservesDrawing(trigger) && !ForcesFullObservation(trigger)) {
        return std::string(kMappingRefreshTrigger);
    }
    return trigger;
}

bool SyncScheduler::FocusLossReports(int64_t now) const {
    if (!state_.local_edits_pending) return false;
    const int64_t finished = state_.last_run_finished_at;
    return finished <= 0 || now - finished >= kFocusLossMinimumGap;
}

void SyncScheduler::Queue(const std::string& trigger) {
    const std::string name = StartsAs(trigger.empty() ? "vw_edit" : trigger);
    state_.has_pending_trigger = true;
    if (state_.pending_trigger.empty() || TriggerPriority(name) >= TriggerPriority(state_.pending_trigger)) {
        state_.pending_trigger = name;
    }
}

std::optional<std::string> SyncScheduler::TakeQueued() {
    if (!state_.has_pending_trigger) return std::nullopt;
    std::string name = state_.pending_trigger.empty() ? "pending" : std::move(state_.pending_trigger);
    state_.has_pending_trigger = false;
    state_.pending_trigger.clear();
    return name;
}

std::optional<std::string> SyncScheduler::DueAtIdle(int64_t now, bool observation_underway) {
    if (now < state_.quiet_until) return std::nullopt;
    if (state_.retry_not_before > 0 && now < state_.retry_not_before) return std::nullopt;

    // The back-off window is over: the retry the failure message promised.
    if (!state_.retry_trigger.empty()) return std::exchange(state_.retry_trigger, {});

    if (state_.adoption_in_progress &&
        (state_.last_run_finished_at <= 0 || now - state_.last_run_finished_at >= kAdoptionPollSeconds)) {
        return "apply_wait";
    }
    if (state_.focus_pull_at > 0 && now >= state_.focus_pull_at) {
        state_.focus_pull_at = 0;
        if (!state_.local_edits_pending) return "focus_pull";
    }
    // A timer is not queued behind an observation still under way: the tick
    // that collects it decides, with its age. Queued, it would read the whole
    // drawing again right after a document's first observation, which reads
    // as overdue until that run ends. (Behind a run that does not observe,
    // such as an apply wait, it is queued as before.)
    const int64_t age = state_.last_observation_at > 0 ? now - state_.last_observation_at : kCleanObservationAge;
    if ((state_.local_edits_pending ? age >= kEditedObservationAge : age >= kCleanObservationAge) &&
        !observation_underway) {
        return "timer";
    }
    if (state_.document_ready && !state_.local_edits_pending) return "apply_wait";
    return std::nullopt;
}

void SyncScheduler::DocumentSwitched() {
    state_.local_edits_pending = false;
    state_.document_ready = false;
    state_.adoption_in_progress = false;
    ++state_.change_generation;
    state_.last_observation_at = 0;
    state_.focus_pull_at = 0;
    state_.quiet_until = 0;
}

void SyncScheduler::DocumentClosed() {
    state_.quiet_until = 0;
}

void SyncScheduler::DrawingEdited(const std::string& trigger) {
    state_.focus_pull_at = 0;
    // Either way a run that read the drawing before the edit is overtaken:
    // its reading settles no edit and becomes no baseline.
    ++state_.change_generation;
    if (state_.document_ready) {
        state_.local_edits_pending = true;
        Queue(trigger.empty() ? "vw_edit" : trigger);
    } else {
        // No baseline yet: the edit is covered by the baseline observation,
        // but only by one that reads the device after the edit.
        Queue("document_open_ready");
    }
}

void SyncScheduler::FocusGained(int64_t now) {
    state_.quiet_until = now + kFocusQuietSeconds;
    state_.focus_pull_at = state_.quiet_until;
}

void SyncScheduler::Started() {
    state_.document_ready = false;
}

void SyncScheduler::Stopped() {
    state_.last_observation_at = 0;
    state_.document_ready = false;
}

void SyncScheduler::SessionEnded() {
    state_.has_pending_trigger = false;
    state_.pending_trigger.clear();
    state_.focus_pull_at = 0;
    state_.adoption_in_progress = false;
    state_.retry_trigger.clear();
}

RetryNotice SyncScheduler::RunFailed(const std::string& message, const std::string& retry_trigger, int64_t now) {
    const int32_t previous_failures = state_.consecutive_failures;
    if (previous_failures < INT32_MAX) state_.consecutive_failures = previous_failures + 1;
    const int64_t delay = RetryDelaySeconds(previous_failures);
    state_.last_run_finished_at = now;
    state_.retry_not_before = now + delay;
    state_.retry_trigger = retry_trigger.empty() ? "timer" : retry_trigger;
    state_.focus_pull_at = 0;
    // The same failure is shown again only when its delay grew, so that the
    // delay the user reads is the real one.
    const bool repeated = !state_.last_error_message.empty() && state_.last_error_message == message &&
                          state_.last_error_delay == delay;
    return {delay, !repeated};
}

void SyncScheduler::FailureShown(const std::string& message, int64_t delay_seconds) {
    state_.last_error_message = message;
    state_.last_error_delay = delay_seconds;
}

void SyncScheduler::FailureCleared() {
    state_.last_error_message.clear();
    state_.last_error_delay = 0;
}

void SyncScheduler::DocumentChangedUnderRun() {
    if (state_.document_ready) {
        Queue("vw_edit");
    } else if (!state_.has_pending_trigger || !ForcesFullObservation(state_.pending_trigger)) {
        // Without a baseline yet, the fresh observation must be a baseline
        // run; one already queued (after an activation, say) serves.
        Queue("document_open_ready");
    }
    state_.focus_pull_at = 0;
}

void SyncScheduler::AppliedDevicesNeedReading() {
    state_.local_edits_pending = true;
    ++state_.change_generation;
    Queue("vw_edit");
}

bool SyncScheduler::AdoptionReported(bool adoption_present) {
    const bool ended = state_.adoption_in_progress && !adoption_present;
    state_.adoption_in_progress = adoption_present;
    return ended;
}

void SyncScheduler::MappingChanged() {
    // The next observation must use the new mapping, whatever waited, and
    // must be a full one: the stored states were recorded under the old
    // mapping, so a delta would report every device as edited. That holds
    // as much after a run that did not observe (an apply wait, say) as after
    // one that skipped its observation for the change.
    state_.mapping_refresh_owed = true;
    state_.has_pending_trigger = true;
    state_.pending_trigger = kMappingRefreshTrigger;
    state_.focus_pull_at = 0;
}

void SyncScheduler::BaselineMade() {
    state_.document_ready = true;
    state_.mapping_refresh_owed = false;
}

void SyncScheduler::RunSucceeded(const FinishedRun& run, int64_t now) {
    state_.last_run_finished_at = now;
    if (run.observed) state_.last_observation_at = now;
    if (run.adoption_ended) Queue("document_open_ready");
    if (run.observed && !run.mapping_changed && !ChangedSince(run.began_at_generation)) {
        state_.local_edits_pending = false;
    }
    state_.consecutive_failures = 0;
    state_.retry_not_before = 0;
    state_.retry_trigger.clear();
    if (run.review_retry_after_ms) {
        state_.retry_not_before = now + ReviewRetrySeconds(*run.review_retry_after_ms);
        // The window drops the queued refresh; it is not left to the timer.
        if (state_.mapping_refresh_owed) state_.retry_trigger = kMappingRefreshTrigger;
    }
}

void SyncScheduler::ApplyWaitAnswered() {
    if (state_.document_ready && !state_.local_edits_pending) Queue("apply_wait");
}

}  // namespace RGSync
