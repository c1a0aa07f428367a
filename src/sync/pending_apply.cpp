#include <chrono>
#include <string>
#include <utility>

#include "service/apply_ack_body.h"
#include "state/setting_keys.h"
#include "sync/parked_apply.h"
#include "sync/run_binding.h"
#include "sync/sync_controller.h"
#include "sync/sync_messages.h"

namespace RGSync {

bool SyncController::HoldPendingApply(const SyncRunResult& result, const ApplyResult& apply) {
    pending_apply_ = ParkedApply::Park(result, apply, clock_.SteadyNow(), drawing_edits_reported_);
    return pending_apply_.has_value();
}

void SyncController::ContinuePendingApply() {
    if (!pending_apply_) return;
    const DocumentCallback callback(*this);
    try {
        const SyncRunInput& input = pending_apply_->Result().input;
        if (cancel_generation_ != input.cancel_generation || !SameBinding(Document(), input)) {
            pending_apply_.reset();
            return;
        }

        const auto now = clock_.SteadyNow();
        if (!pending_apply_->TakePoll(now)) return;
        const std::vector<FixturePayload> recheck = pending_apply_->Rechecks(drawing_edits_reported_);
        const ApplyResult rechecked =
            recheck.empty() ? ApplyResult{} : host_.ApplyFixturesToDocument(recheck, Document().BindingSuffix());
        pending_apply_->Judge(rechecked, now);
        // The re-check may have changed the drawing: its acknowledgement is
        // stored before anything else can fail.
        StoreRunApplyAck(pending_apply_->Result(), pending_apply_->Apply());
        if (!pending_apply_->Complete()) return;

        auto [result, apply] = std::move(*pending_apply_).TakeCompleted();
        pending_apply_.reset();
        ProcessRunResult(std::move(result), std::move(apply));
    } catch (...) {
        pending_apply_.reset();
        ScheduleRetry(std::string(kUnexpectedFailureMessage));
    }
}

void SyncController::StorePendingApplyAck(const DocumentSyncConfig& config, const std::string& session_id,
                                          const std::string& sync_run_id, const std::string& trigger,
                                          const std::vector<ApplyInstruction>& instructions,
                                          const ApplyResult& apply) {
    if (instructions.empty()) return;
    const std::string key = MakeBindingSettingKey(config, std::string(kPendingApplyAckPrefix));
    // A value read back from the drawing may hold bytes that are not UTF-8,
    // which the settings store refuses.
    const std::string body =
        WithValidUtf8(BuildApplyAckBody(config, session_id, sync_run_id, trigger, instructions, apply));
    // Kept before the write: should the host refuse it, the next idle ticks
    // store it again and the next run delivers it from memory meanwhile.
    kept_acks_.Keep(key, body, apply);
    try {
        host_.WriteSetting(key, body);
    } catch (...) {
        return;
    }
    kept_acks_.Stored(key, body);
}


}  // namespace RGSync
