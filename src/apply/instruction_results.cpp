/*
 * Fills result records from a payload without asking the host anything, so they can be built even
 * when the host is failing.
 */
#include "apply/instruction_results.h"

namespace RGSync {

InstructionApplyResult StartInstructionResult(const FixturePayload& payload) {
    InstructionApplyResult result;
    result.instruction_id = payload.instruction_id;
    result.vectorworks_uid = payload.vectorworks_uid;
    return result;
}

// Every entry gets the same status and message but keeps its own requested value.
std::vector<FieldApplyResult> FieldResultsForEveryValue(const FixturePayload& payload, FieldStatus status,
                                                        const std::string& message) {
    std::vector<FieldApplyResult> results;
    results.reserve(payload.values.size());
    for (const auto& [name, value] : payload.values) {
        // An empty name identifies no field, so the result can be shorter than the payload's
        // values.
        if (name.empty()) continue;
        FieldApplyResult result;
        result.vw_field = name;
        result.status = status;
        result.value = value;
        result.message = message;
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace RGSync
