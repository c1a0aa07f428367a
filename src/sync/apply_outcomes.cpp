#include "sync/apply_outcomes.h"

#include "state/fixture_states.h"

namespace RGSync {

ApplyResult DeferForDocumentChange(const std::vector<FixturePayload>& apply_batch) {
    ApplyResult apply;
    apply.instruction_results.reserve(apply_batch.size());
    for (const auto& payload : apply_batch) {
        InstructionApplyResult entry;
        entry.instruction_id = payload.instruction_id;
        entry.vectorworks_uid = payload.vectorworks_uid;
        entry.status = "deferred";
        entry.message = kDocumentChangedAckMessage;
        apply.instruction_results.push_back(std::move(entry));
    }
    return apply;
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

bool RunHasProblems(int32_t conflict_count, int32_t commit_error_count, const ApplyResult& apply) {
    if (conflict_count >= 1 || commit_error_count >= 1) return true;
    if (apply.not_found_count + apply.skipped_count + apply.failed_count != 0) return true;
    for (const auto& entry : apply.instruction_results) {
        const auto& status = entry.status;
        if (status != "applied" && status != "already_current" && status != "deferred" &&
            status != "pending_geometry") {
            return true;
        }
    }
    return false;
}

FixtureStateTable BuildFixtureStates(const std::vector<FixturePayload>& payloads, int64_t now_seconds) {
    FixtureStateTable states;
    states.reserve(payloads.size());
    for (const auto& payload : payloads) {
        if (payload.vectorworks_uid.empty()) continue;
        states.insert_or_assign(payload.vectorworks_uid, MakeFixtureState(payload, now_seconds));
    }
    return states;
}

}  // namespace RGSync
