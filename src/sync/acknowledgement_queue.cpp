#include "sync/acknowledgement_queue.h"

#include <optional>
#include <string>
#include <vector>

#include "state/connection_blob.h"
#include "state/setting_keys.h"
#include "sync/sync_controller.h"
#include "sync/sync_messages.h"

namespace RGSync {

const std::string& AckSyncRunId(const SyncRunResult& result) {
    return result.pull.sync_run_id.empty() ? result.input.sync_run_id : result.pull.sync_run_id;
}

void CountInstructionResult(const InstructionApplyResult& entry, ApplyResult& apply) {
    const std::string& status = entry.status;
    if (status == "applied" || status == "partial") {
        ++apply.applied_count;
    } else if (status == "already_current") {
        ++apply.already_current_count;
    } else if (status == "object_missing") {
        ++apply.not_found_count;
    } else if (status != "deferred" && status != "pending_geometry") {
        ++apply.failed_count;
    }
}

void SyncController::SettleDeliveredAck(const SyncRunResult& result) {
    if (!result.pending_ack_sent && result.pending_ack_rejected_status == 0) return;
    const std::string& body = result.input.pending_ack_body;
    const std::string key = MakeBindingSettingKey(result.input.config, std::string(kPendingApplyAckPrefix));
    kept_acks_.Stored(key, body);
    const std::optional<std::string> stored = host_.ReadSetting(key);
    // A body stored after this run began is newer and stays for the next run.
    if (stored && *stored == body) host_.ClearSetting(key);
}

void SyncController::ForgetDeliveredOutcomes(const SyncRunResult& result) {
    if (!result.pending_ack_sent) return;
    kept_acks_.Delivered(MakeBindingSettingKey(result.input.config, std::string(kPendingApplyAckPrefix)),
                         result.input.pending_ack_body);
}

void SyncController::SettleDeliveredAckQuietly(const SyncRunResult& result) noexcept {
    try {
        ForgetDeliveredOutcomes(result);
        SettleDeliveredAck(result);
    } catch (...) {
        // Left stored, it is only sent once more.
    }
}

ApplyResult SyncController::ApplyRunBatch(const SyncRunResult& result) {
    if (result.apply_batch.empty()) return {};
    const std::string key = MakeBindingSettingKey(result.config, std::string(kPendingApplyAckPrefix));
    std::vector<FixturePayload> to_apply;
    std::vector<InstructionApplyResult> answered;
    for (const FixturePayload& payload : result.apply_batch) {
        const InstructionApplyResult* kept =
            payload.instruction_id.empty() ? nullptr
                                           : kept_acks_.OutcomeOf(key, payload.instruction_id, payload.vectorworks_uid);
        if (kept != nullptr) {
            answered.push_back(*kept);
            answered.back().answered_from_kept_outcome = true;
        } else {
            to_apply.push_back(payload);
        }
    }
    const std::string document_binding = Document().BindingSuffix();
    if (answered.empty()) return host_.ApplyFixturesToDocument(result.apply_batch, document_binding);
    // Carried out already in this process, but its acknowledgement has not
    // arrived (the host refused to store it, say, and its lease ran out):
    // carried out again, a deletion would be reported "object_missing" and a
    // creation would be repeated. It is answered with what it did.
    ApplyResult apply = to_apply.empty() ? ApplyResult{} : host_.ApplyFixturesToDocument(to_apply, document_binding);
    for (InstructionApplyResult& entry : answered) {
        CountInstructionResult(entry, apply);
        apply.instruction_results.push_back(std::move(entry));
    }
    return apply;
}

void SyncController::StoreKeptAcks() noexcept {
    try {
        for (const auto& [key, body] : kept_acks_.UnstoredBodies()) {
            host_.WriteSetting(key, body);
            kept_acks_.Stored(key, body);
        }
    } catch (...) {
        // Still kept; the next tick tries again.
    }
}

void SyncController::CarryAckOfMovedDocument(const std::string& moved_from,
                                             const DocumentSyncConfig& now) noexcept {
    if (moved_from.empty() || !HasCompleteConnection(now)) return;
    try {
        // The drawing was saved under another name (or its file copied or
        // moved): the acknowledgement of what was applied to it waits under
        // the name it had. Left there, it would be delivered only if that
        // file were opened again, and the service, never told, would hand
        // the instructions out again to this drawing.
        DocumentBinding before = BindingOf(now);
        before.document_identity = moved_from;
        const std::string from = MakeBindingSettingKey(before, std::string(kPendingApplyAckPrefix));
        const std::string to = MakeBindingSettingKey(now, std::string(kPendingApplyAckPrefix));
        kept_acks_.Rebind(from, to);
        const std::optional<std::string> waiting = host_.ReadSetting(from);
        if (!waiting || waiting->empty()) return;
        // A cleared setting reads back empty: it holds no body of its own.
        const std::optional<std::string> own = host_.ReadSetting(to);
        if (own && !own->empty()) return;
        host_.WriteSetting(to, *waiting);
        host_.ClearSetting(from);
    } catch (...) {
        // It stays under the old name, delivered when that file is synced again.
    }
}

}  // namespace RGSync
