#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/apply_result.h"
#include "service/sync_service_client.h"
#include "state/document_sync_config.h"

namespace RGSync {

inline constexpr std::string_view kNoApplyResultMessage =
    "No Vectorworks apply result was recorded for this instruction.";

// The JSON body of an apply acknowledgement: the identity members, sync_run_id,
// trigger and one element of "acks" per instruction, in instruction order,
// each with the outcome recorded for it in `apply`. Every element carries the
// same new acknowledgement id. Safe to call from any thread.
std::string BuildApplyAckBody(const DocumentSyncConfig& config, const std::string& session_id,
                              const std::string& sync_run_id, const std::string& trigger,
                              const std::vector<ApplyInstruction>& instructions, const ApplyResult& apply);

// A new acknowledgement id: wall-clock 100-nanosecond ticks since 1970, ":",
// and the next value of a process-wide counter that starts at 0.
std::string MakeAcknowledgementId();

// BuildApplyAckBody with a given acknowledgement id.
std::string WriteApplyAckBody(std::string_view acknowledgement_id, const DocumentSyncConfig& config,
                              const std::string& session_id, const std::string& sync_run_id,
                              const std::string& trigger, const std::vector<ApplyInstruction>& instructions,
                              const ApplyResult& apply);

}  // namespace RGSync
