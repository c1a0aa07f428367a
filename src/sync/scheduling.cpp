#include <chrono>
#include <cstdint>
#include <string>
#include <optional>
#include <utility>

#include "sync/retry_backoff.h"
#include "sync/sync_controller.h"
#include "sync/triggers.h"

namespace RGSync {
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
    if (schedule_.Drops(name, Now())) return true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (run_in_progress_ || finished_result_) {
            QueueTrigger(name);
            return true;
        }
    }
    return BeginSyncRun(schedule_.StartsAs(name));
}

void SyncController::QueueTrigger(const std::string& trigger) {
    schedule_.Queue(trigger);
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

    if (const std::optional<std::string> queued = schedule_.TakeQueued()) RequestSync(*queued);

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

    if (const std::optional<std::string> due = schedule_.DueAtIdle(Now(), ObservationUnderway()))
        RequestSync(*due);
}

void SyncController::OnFocusGained() {
    const DocumentCallback callback(*this);
    schedule_.FocusGained(Now());
    RequestSync("focus_gain");
}

void SyncController::OnFocusLost() {
    const DocumentCallback callback(*this);
    if (schedule_.FocusLossReports(Now())) RequestSync("focus_loss");
}

void SyncController::ScheduleRetry(const std::string& message, const std::string& retry_trigger) {
    const RetryNotice notice = schedule_.RunFailed(message, retry_trigger, Now());
    if (!notice.show) return;
    // The retry is scheduled whatever the message bar does: this runs while
    // a failure is handled, and a refused message must not become a second
    // failure that escapes it. A message not shown is shown by the next one.
    try {
        host_.ShowStatusMessage(FormatRetryMessage(message, notice.delay_seconds), kPersistentMessage);
    } catch (...) {
        return;
    }
    schedule_.FailureShown(message, notice.delay_seconds);
}

}  // namespace RGSync
