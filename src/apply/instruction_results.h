#pragma once

// Building blocks of the results that the driver and the creation path
// report for one instruction.

#include <string>
#include <vector>

#include "host/apply_result.h"
#include "host/fixture_payload.h"

namespace RGSync {

// A result that names the payload's instruction and object; everything else
// empty.
InstructionApplyResult StartInstructionResult(const FixturePayload& payload);

// One entry per non-empty key of the payload's values with that status and
// message (the instruction-level failures that name no single field).
std::vector<FieldApplyResult> FieldResultsForEveryValue(const FixturePayload& payload, FieldStatus status,
                                                        const std::string& message);

}  // namespace RGSync
