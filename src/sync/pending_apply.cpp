/*
 * Holds at most one parked apply and advances it by one poll per call: a stale one is dropped, a
 * due one is re-checked, judged and acknowledged, and a completed one returns to ProcessRunResult.
 */
#include <chrono>
#include <string>
#include <utility>

#include "sync/parked_apply.h"
#include "sync/run_binding.h"
#include "sync/sync_controller.h"
#include "sync/sync_messages.h"

namespace RGSync {

bool SyncController::HoldPendingApply(const SyncRunResult& result, const ApplyResult& apply) {
    // Park gives nullopt when nothing waits, so this also clears an earlier parked apply.
    pending_apply_ = ParkedApply::Park(result, apply, clock_.SteadyNow(), drawing_edits_reported_);
    return pending_apply_.has_value();
}

void SyncController::ContinuePendingApply() {
    if (!pending_apply_) return;
    const DocumentCallback callback(*this);
    try {
        const SyncRunInput& input = pending_apply_->Result().input;
        // Dropping it loses no acknowledgement: the interrupted outcome was stored before parking
        // and after each poll.
        if (cancel_generation_ != input.cancel_generation || !SameBinding(Document(), input)) {
            pending_apply_.reset();
            return;
        }

        const auto now = clock_.SteadyNow();
        if (!pending_apply_->TakePoll(now)) return;
        const std::vector<FixturePayload> recheck = pending_apply_->Rechecks(drawing_edits_reported_);
        const ApplyResult rechecked =
            recheck.empty() ? ApplyResult{} : host_.ApplyFixturesToDocument(recheck, Document().BindingSuffix());
        // Runs even when the batch was empty, so that the deadline can still end the waiting
        // entries.
        pending_apply_->Judge(rechecked, now);
        // The re-check may have changed the drawing: its acknowledgement is
        // stored before anything else can fail.
        acks_.StoreForRun(pending_apply_->Result(), OutcomeToAcknowledge(pending_apply_->Apply()));
        if (!pending_apply_->Complete()) return;

        auto [result, apply] = std::move(*pending_apply_).TakeCompleted();
        // `input` refers into the parked apply and dangles from here on.
        pending_apply_.reset();
        ProcessRunResult(std::move(result), std::move(apply));
    } catch (...) {
        pending_apply_.reset();
        ScheduleRetry(std::string(kUnexpectedFailureMessage));
    }
}

}  // namespace RGSync
