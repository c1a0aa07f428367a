/*
 * Builds and judges apply results without touching the drawing, and turns payloads into the table
 * of fixture states.
 */
#include "sync/apply_outcomes.h"

#include "state/fixture_states.h"

namespace RGSync {

// Gives one deferred result per payload in the batch's order, so that results can still be matched
// to payloads by position. The counters keep their initial values.
ApplyResult DeferForDocumentChange(const std::vector<FixturePayload>& apply_batch) {
    ApplyResult apply;
    apply.instruction_results.reserve(apply_batch.size());
    for (const auto& payload : apply_batch) {
        InstructionApplyResult entry;
        entry.instruction_id = payload.instruction_id;
        entry.vectorworks_uid = payload.vectorworks_uid;
        entry.status = InstructionStatus::Deferred;
        entry.message = kDocumentChangedAckMessage;
        apply.instruction_results.push_back(std::move(entry));
    }
    return apply;
}

bool RunHasProblems(int32_t conflict_count, int32_t commit_error_count, const ApplyResult& apply) {
    if (conflict_count >= 1 || commit_error_count >= 1) return true;
    const ApplyCounts counts = CountOutcomes(apply);
    if (counts.not_found + counts.skipped + counts.failed != 0) return true;
    // Reached only when the counters show no problem; a single instruction not carried out is then
    // enough.
    for (const auto& entry : apply.instruction_results) {
        if (NotCarriedOut(entry)) return true;
    }
    return false;
}

FixtureStateTable BuildFixtureStates(const std::vector<FixturePayload>& payloads, int64_t now_seconds) {
    FixtureStateTable states;
    states.reserve(payloads.size());
    for (const auto& payload : payloads) {
        if (payload.vectorworks_uid.empty()) continue;
        // When two payloads share a uid, the later one replaces the state of the earlier.
        states.insert_or_assign(payload.vectorworks_uid, MakeFixtureState(payload, now_seconds));
    }
    return states;
}

}  // namespace RGSync
