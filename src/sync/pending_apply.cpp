#include <chrono>
#include <string>
#include <utility>

#include "service/apply_ack_body.h"
#include "state/setting_keys.h"
#include "sync/apply_outcomes.h"
#include "sync/creation_rechecks.h"
#include "sync/run_binding.h"
#include "sync/sync_controller.h"
#include "sync/sync_messages.h"

namespace RGSync {
namespace {

constexpr std::chrono::seconds kPendingGeometryDeadline{30};
constexpr std::chrono::milliseconds kPendingGeometryPollStep{100};

const InstructionApplyResult* FindInstructionResult(const ApplyResult& apply,
                                                    const std::string& instruction_id) {
    for (const auto& entry : apply.instruction_results) {
        if (entry.instruction_id == instruction_id) return &entry;
    }
    return nullptr;
}

}  // namespace

bool SyncController::HoldPendingApply(const SyncRunResult& result, const ApplyResult& apply) {
    if (!HasPendingGeometry(apply)) return false;
    const auto now = clock_.SteadyNow();
    pending_apply_ = PendingApply{result,
                                  apply,
                                  now + kPendingGeometryDeadline,
                                  now + kPendingGeometryPollStep,
                                  FieldsWrittenLaterInBatch(apply),
                                  FieldsHeldWhenWritten(apply),
                                  drawing_edits_reported_};
    return true;
}

void SyncController::ContinuePendingApply() {
    if (!pending_apply_) return;
    const DocumentCallback callback(*this);
    try {
        const SyncRunInput& input = pending_apply_->result.input;
        if (cancel_generation_ != input.cancel_generation || !SameBinding(Document(), input)) {
            pending_apply_.reset();
            return;
        }

        const auto now = clock_.SteadyNow();
        if (now < pending_apply_->next_poll) return;
        pending_apply_->next_poll = now + kPendingGeometryPollStep;

        ApplyResult& parked = pending_apply_->apply;
        const bool edited_since = drawing_edits_reported_ != pending_apply_->drawing_edits_at_apply;
        const std::vector<FixturePayload> recheck =
            BuildCreationRechecks(pending_apply_->result.apply_batch, parked, pending_apply_->written_later,
                                  edited_since ? &pending_apply_->held_when_written : nullptr);
        const ApplyResult rechecked =
            recheck.empty() ? ApplyResult{} : host_.ApplyFixturesToDocument(recheck, Document().BindingSuffix());

        for (auto& entry : parked.instruction_results) {
            if (entry.status != "pending_geometry") continue;
            const InstructionApplyResult* fresh = FindInstructionResult(rechecked, entry.instruction_id);
            if (fresh != nullptr && fresh->status != "deferred") {
                std::string vectorworks_uid = std::move(entry.vectorworks_uid);
                std::string created_uid = std::move(entry.created_vectorworks_uid);
                entry = *fresh;
                entry.vectorworks_uid = std::move(vectorworks_uid);
                if (entry.created_vectorworks_uid.empty())
                    entry.created_vectorworks_uid = std::move(created_uid);
            }
            if (entry.status == "pending_geometry" && now >= pending_apply_->deadline) {
                entry.status = "error";
                entry.message = kRetainedFixtureTimeoutMessage;
            }
        }
        // The re-check may have changed the drawing: its acknowledgement is
        // stored before anything else can fail.
        StoreRunApplyAck(pending_apply_->result, parked);
        if (HasPendingGeometry(parked)) return;

        RecountApplyResult(parked);
        PendingApply done = std::move(*pending_apply_);
        pending_apply_.reset();
        ProcessRunResult(std::move(done.result), std::move(done.apply));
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
