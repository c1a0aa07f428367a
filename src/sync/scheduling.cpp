#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "sync/retry_backoff.h"
#include "sync/sync_controller.h"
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

bool SyncController::RequestSync(const std::string& trigger) {
    const DocumentCallback callback(*this);
    CollectRunResult();
    if (pending_apply_) {
        QueueTrigger(trigger);
        return true;
    }
    const std::string name = trigger.empty() ? "manual" : trigger;
    if (preparation_) {
        // A run exists already; its slices go on at the next idle tick.
        QueueTrigger(name);
        return true;
    }
    const int64_t retry_not_before = schedule_.retry_not_before;
    if (!BypassesRetryDelay(name) && retry_not_before > 0 && Now() < retry_not_before) {
        return true;  // inside the back-off window: dropped
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (run_in_progress_ || finished_result_) {
            QueueTrigger(name);
            return true;
        }
    }
    return BeginSyncRun(name);
}

void SyncController::QueueTrigger(const std::string& trigger) {
    const std::string name = trigger.empty() ? "vw_edit" : trigger;
    schedule_.has_pending_trigger = true;
    if (schedule_.pending_trigger.empty() ||
        TriggerPriority(name) >= TriggerPriority(schedule_.pending_trigger)) {
        schedule_.pending_trigger = name;
    }
}

void SyncController::ClearPendingTrigger() {
    schedule_.has_pending_trigger = false;
    schedule_.pending_trigger.clear();
}

void SyncController::OnIdle() {
    const DocumentCallback callback(*this);
    const auto tick_start = std::chrono::steady_clock::now();
    host_.ExpireStatusMessage();
    acks_.StoreKept();
    ContinuePendingApply();
    WriteShardsAhead(tick_start);
    CollectRunResult();
    if (pending_apply_) return;
    if (preparation_) {
        // The run being prepared is the one run; queued triggers wait for it.
        ContinueRunPreparation(tick_start);
        return;
    }

    if (schedule_.has_pending_trigger) {
        const std::string name = schedule_.pending_trigger.empty() ? "pending" : schedule_.pending_trigger;
        ClearPendingTrigger();
        RequestSync(name);
    }

    // Only the enabled setting is needed here: the tables are not read, so a
    // tick costs the same however many fixtures the document stores.
    // A settings read the host refuses ends this tick; the next one asks again.
    bool enabled = false;
    try {
        enabled = Document().Record().enabled;
    } catch (...) {
        return;
    }
    if (!enabled) return;

    const int64_t now = Now();
    if (now < schedule_.quiet_until) return;
    if (schedule_.retry_not_before > 0 && now < schedule_.retry_not_before) return;

    // The back-off window is over: the retry the failure message promised.
    if (!schedule_.retry_trigger.empty()) {
        const std::string trigger = std::move(schedule_.retry_trigger);
        schedule_.retry_trigger.clear();
        RequestSync(trigger);
        return;
    }

    if (schedule_.adoption_in_progress && (schedule_.last_run_finished_at <= 0 ||
                                           now - schedule_.last_run_finished_at >= kAdoptionPollSeconds)) {
        RequestSync("apply_wait");
        return;
    }
    if (schedule_.focus_pull_at > 0 && now >= schedule_.focus_pull_at) {
        schedule_.focus_pull_at = 0;
        if (!schedule_.local_edits_pending) {
            RequestSync("focus_pull");
            return;
        }
    }
    // A timer is not queued behind an observation still under way: the tick
    // that collects it decides, with its age. Queued, it would read the whole
    // drawing again right after a document's first observation, which reads
    // as overdue until that run ends. (Behind a run that does not observe,
    // such as an apply wait, it is queued as before.)
    const int64_t age =
        schedule_.last_observation_at > 0 ? now - schedule_.last_observation_at : kCleanObservationAge;
    if ((schedule_.local_edits_pending ? age >= kEditedObservationAge : age >= kCleanObservationAge) &&
        !ObservationUnderway()) {
        RequestSync("timer");
        return;
    }
    if (schedule_.document_ready && !schedule_.local_edits_pending) RequestSync("apply_wait");
}

void SyncController::OnFocusGained() {
    const DocumentCallback callback(*this);
    const int64_t quiet_until = Now() + kFocusQuietSeconds;
    schedule_.quiet_until = quiet_until;
    schedule_.focus_pull_at = quiet_until;
    RequestSync("focus_gain");
}

void SyncController::OnFocusLost() {
    const DocumentCallback callback(*this);
    if (!schedule_.local_edits_pending) return;
    const int64_t finished = schedule_.last_run_finished_at;
    if (finished <= 0 || Now() - finished >= kFocusLossMinimumGap) RequestSync("focus_loss");
}

void SyncController::ScheduleRetry(const std::string& message, const std::string& retry_trigger) {
    const int32_t previous_failures = schedule_.consecutive_failures;
    if (previous_failures < INT32_MAX) schedule_.consecutive_failures = previous_failures + 1;
    const int64_t delay = RetryDelaySeconds(previous_failures);
    const int64_t now = Now();
    schedule_.last_run_finished_at = now;
    schedule_.retry_not_before = now + delay;
    schedule_.retry_trigger = retry_trigger.empty() ? "timer" : retry_trigger;
    schedule_.focus_pull_at = 0;
    // The same failure is shown again only when its delay grew, so that the
    // delay the user reads is the real one.
    if (!schedule_.last_error_message.empty() && schedule_.last_error_message == message &&
        schedule_.last_error_delay == delay) {
        return;
    }
    // The retry is scheduled whatever the message bar does: this runs while
    // a failure is handled, and a refused message must not become a second
    // failure that escapes it. A message not shown is shown by the next one.
    try {
        host_.ShowStatusMessage(FormatRetryMessage(message, delay), kPersistentMessage);
    } catch (...) {
        return;
    }
    schedule_.last_error_message = message;
    schedule_.last_error_delay = delay;
}

}  // namespace RGSync
