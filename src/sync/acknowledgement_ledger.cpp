#include "sync/acknowledgement_ledger.h"

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/apply_ack_body.h"
#include "state/connection_blob.h"
#include "state/setting_keys.h"
#include "sync/apply_outcomes.h"
#include "sync/sync_messages.h"

namespace RGSync {

const std::string& AckSyncRunId(const SyncRunResult& result) {
    return result.pull.sync_run_id.empty() ? result.input.sync_run_id : result.pull.sync_run_id;
}

std::string AcknowledgementLedger::KeyOf(const DocumentBinding& binding) {
    return MakeBindingSettingKey(binding, std::string(kPendingApplyAckPrefix));
}

void AcknowledgementLedger::StoreForRun(const SyncRunResult& result, const ApplyResult& apply) {
    if (result.instructions.empty()) return;
    const std::string key = KeyOf(BindingOf(result.config));
    // A value read back from the drawing may hold bytes that are not UTF-8,
    // which the settings store refuses.
    const std::string body = WithValidUtf8(BuildApplyAckBody(result.config, result.handshake.session_id,
                                                             AckSyncRunId(result), result.input.trigger,
                                                             result.instructions, apply));
    kept_.Keep(key, body, apply);
    try {
        host_.WriteSetting(key, body);
    } catch (...) {
        return;
    }
    kept_.Stored(key, body);
}

std::string AcknowledgementLedger::BodyToDeliver(const DocumentBinding& binding) {
    const std::string key = KeyOf(binding);
    if (std::optional<std::string> unstored = kept_.UnstoredBody(key)) return std::move(*unstored);
    std::string stored = host_.ReadSetting(key).value_or("");
    // Replaced by a body that was delivered: its outcomes reached the
    // service, and sent again a deferred one would count as a second answer.
    if (kept_.IsSuperseded(key, stored)) return {};
    return stored;
}

void AcknowledgementLedger::StoreKept() noexcept {
    try {
        for (const auto& [key, body] : kept_.UnstoredBodies()) {
            host_.WriteSetting(key, body);
            kept_.Stored(key, body);
        }
    } catch (...) {
        // Still kept; the next tick tries again.
    }
    for (const auto& [key, replaced] : kept_.SupersededBodies()) ClearSuperseded(key, replaced);
}

void AcknowledgementLedger::ClearSuperseded(const std::string& key, const std::string& replaced) noexcept {
    try {
        // Cleared, the replaced body cannot reach the service from a later
        // process either (restarted, or the drawing saved under another name).
        if (host_.ReadSetting(key) == replaced) host_.ClearSetting(key);
        kept_.SupersededCleared(key);
    } catch (...) {
        // Still marked: not delivered meanwhile, and cleared on a later tick.
    }
}

ApplyResult AcknowledgementLedger::ApplyBatch(
    const SyncRunResult& result, const std::function<ApplyResult(const std::vector<FixturePayload>&)>& apply) const {
    if (result.apply_batch.empty()) return {};
    const std::string key = KeyOf(BindingOf(result.config));
    std::vector<FixturePayload> to_apply;
    std::vector<InstructionApplyResult> answered;  // in the batch's order
    std::vector<bool> answered_at;                 // per payload of the batch
    answered_at.reserve(result.apply_batch.size());
    for (const FixturePayload& payload : result.apply_batch) {
        const InstructionApplyResult* kept =
            payload.instruction_id.empty() ? nullptr
                                           : kept_.OutcomeOf(key, payload.instruction_id, payload.vectorworks_uid);
        answered_at.push_back(kept != nullptr);
        if (kept != nullptr) {
            answered.push_back(*kept);
            answered.back().controller.answered_from_kept_outcome = true;
        } else {
            to_apply.push_back(payload);
        }
    }
    if (answered.empty()) return apply(result.apply_batch);
    // Carried out already in this process, but its acknowledgement has not
    // arrived (the host refused to store it, say, and its lease ran out):
    // carried out again, a deletion would be reported "object_missing" and a
    // creation would be repeated. It is answered with what it did, at its
    // place in the batch: the results stay in the batch's order.
    ApplyResult applied = to_apply.empty() ? ApplyResult{} : apply(to_apply);
    ApplyResult outcome;
    outcome.instruction_results.reserve(result.apply_batch.size());
    auto next_answered = answered.begin();
    auto next_applied = applied.instruction_results.begin();
    for (const bool kept : answered_at) {
        if (kept) {
            outcome.instruction_results.push_back(std::move(*next_answered++));
        } else if (next_applied != applied.instruction_results.end()) {
            outcome.instruction_results.push_back(std::move(*next_applied++));
        }
    }
    // An apply that answered more than it was given keeps its extra results.
    outcome.instruction_results.insert(outcome.instruction_results.end(), std::make_move_iterator(next_applied),
                                       std::make_move_iterator(applied.instruction_results.end()));
    return outcome;
}

void AcknowledgementLedger::SettleDelivered(const SyncRunResult& result) {
    if (!result.pending_ack_sent && result.pending_ack_rejected_status == 0) return;
    const std::string& body = result.input.pending_ack_body;
    const std::string key = KeyOf(BindingOf(result.input.config));
    // Delivered from memory: the host never stored it, and what the setting
    // holds is an older body it replaced (no body is stored while a run is
    // in flight).
    const bool delivered_unstored = kept_.UnstoredBody(key) == body;
    kept_.Stored(key, body);
    const std::optional<std::string> stored = host_.ReadSetting(key);
    // A body stored after this run began is newer and stays for the next run.
    if (stored && *stored == body) host_.ClearSetting(key);
    if (stored && delivered_unstored && !stored->empty() && *stored != body) {
        kept_.Superseded(key, *stored);
        ClearSuperseded(key, *stored);
    }
}

void AcknowledgementLedger::ForgetDeliveredOutcomes(const SyncRunResult& result) {
    // A body refused for good is dropped, but its outcomes stay: the
    // service that never took them hands those instructions out again, and
    // a deletion carried out twice would be reported "object_missing".
    if (!result.pending_ack_sent) return;
    kept_.Delivered(KeyOf(BindingOf(result.input.config)), result.input.pending_ack_body);
}

void AcknowledgementLedger::SettleQuietly(const SyncRunResult& result) noexcept {
    try {
        ForgetDeliveredOutcomes(result);
        SettleDelivered(result);
    } catch (...) {
        // Left stored, it is only sent once more.
    }
}

void AcknowledgementLedger::Clear(const DocumentBinding& binding) {
    if (!HasCompleteConnection(binding)) return;
    const std::string key = KeyOf(binding);
    kept_.ForgetBodies(key);
    if (host_.ReadSetting(key)) host_.ClearSetting(key);
}

void AcknowledgementLedger::CarryOfMovedDocument(const std::string& moved_from, const DocumentBinding& now) noexcept {
    if (moved_from.empty() || !HasCompleteConnection(now)) return;
    try {
        // The drawing was saved under another name (or its file copied or
        // moved): the acknowledgement of what was applied to it waits under
        // the name it had. Left there, it would be delivered only if that
        // file were opened again, and the service, never told, would hand
        // the instructions out again to this drawing.
        DocumentBinding before = now;
        before.document_identity = moved_from;
        const std::string from = KeyOf(before);
        const std::string to = KeyOf(now);
        kept_.Rebind(from, to);
        const std::optional<std::string> waiting = host_.ReadSetting(from);
        if (!waiting || waiting->empty()) return;
        // A body replaced by one delivered already is not carried: it goes.
        if (kept_.IsSuperseded(from, *waiting)) return ClearSuperseded(from, *waiting);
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
