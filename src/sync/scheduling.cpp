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
    if (InsideBackoff(schedule_, name, Now())) return true;  // dropped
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
    QueueInSchedule(schedule_, trigger);
}

void SyncController::ClearPendingTrigger() {
    ClearQueuedTrigger(schedule_);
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

    if (const std::optional<std::string> due = DueIdleTrigger(schedule_, Now(), ObservationUnderway()))
        RequestSync(*due);
}

void SyncController::OnFocusGained() {
    const DocumentCallback callback(*this);
    QuietForFocus(schedule_, Now());
    RequestSync("focus_gain");
}

void SyncController::OnFocusLost() {
    const DocumentCallback callback(*this);
    if (FocusLossReports(schedule_, Now())) RequestSync("focus_loss");
}

void SyncController::ScheduleRetry(const std::string& message, const std::string& retry_trigger) {
    const RetryNotice notice = OpenBackoff(schedule_, message, retry_trigger, Now());
    if (!notice.show) return;
    // The retry is scheduled whatever the message bar does: this runs while
    // a failure is handled, and a refused message must not become a second
    // failure that escapes it. A message not shown is shown by the next one.
    try {
        host_.ShowStatusMessage(FormatRetryMessage(message, notice.delay_seconds), kPersistentMessage);
    } catch (...) {
        return;
    }
    NoteShownFailure(schedule_, message, notice.delay_seconds);
}

}  // namespace RGSync
