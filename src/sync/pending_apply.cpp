#include <chrono>
#include <string>
#include <utility>

#include "service/apply_ack_body.h"
#include "state/document_sync_config_store.h"
#include "state/setting_keys.h"
#include "sync/apply_outcomes.h"
#include "sync/sync_controller.h"
#include "sync/sync_messages.h"

namespace RGSync {
namespace {

constexpr std::chrono::seconds kPendingGeometryDeadline{30};
constexpr std::chrono::milliseconds kPendingGeometryPollStep{100};

const FixturePayload* FindBatchPayload(const std::vector<FixturePayload>& batch,
                                       const std::string& instruction_id) {
    for (const auto& payload : batch) {
        if (payload.instruction_id == instruction_id) return &payload;
    }
    return nullptr;
}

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
    pending_apply_ =
        PendingApply{result, apply, now + kPendingGeometryDeadline, now + kPendingGeometryPollStep};
    return true;
}

void SyncController::ContinuePendingApply() {
    if (!pending_apply_) return;
    try {
        const SyncRunInput& input = pending_apply_->result.input;
        const DocumentSyncConfig current = LoadDocumentSyncConfigWithoutTables(host_);
        if (cancel_generation_ != input.cancel_generation || !current.enabled ||
            current.document_identity != input.document_identity || current.api_key != input.config.api_key ||
            current.show_id != input.config.show_id || current.base_url != input.config.base_url) {
            pending_apply_.reset();
            return;
        }

        const auto now = clock_.SteadyNow();
        if (now < pending_apply_->next_poll) return;
        pending_apply_->next_poll = now + kPendingGeometryPollStep;

        ApplyResult& parked = pending_apply_->apply;
        std::vector<FixturePayload> recheck;
        for (const auto& entry : parked.instruction_results) {
            if (entry.status != "pending_geometry") continue;
            const FixturePayload* payload =
                FindBatchPayload(pending_apply_->result.apply_batch, entry.instruction_id);
            if (payload == nullptr) continue;
            FixturePayload copy = *payload;
            copy.creation_recheck = true;
            copy.vectorworks_uid = entry.created_vectorworks_uid;
            recheck.push_back(std::move(copy));
        }
        const ApplyResult rechecked = recheck.empty() ? ApplyResult{} : host_.ApplyFixtures(recheck);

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
    host_.WriteSetting(MakeBindingSettingKey(config, std::string(kPendingApplyAckPrefix)),
                       BuildApplyAckBody(config, session_id, sync_run_id, trigger, instructions, apply));
}

}  // namespace RGSync
