#pragma once

#include <string>

#include "host/apply_result.h"
#include "sync/sync_run.h"

namespace RGSync {

// The sync run id an acknowledgement of the run's pulled instructions
// carries: the pull's when the service gave one, else the run's own. Applied
// and deferred instructions answer the same pull, so both carry it.
const std::string& AckSyncRunId(const SyncRunResult& result);

// Counts an instruction result into the counters as the apply engine does:
// "applied" and "partial" as applied, "already_current", "object_missing" as
// not found, "deferred" and "pending_geometry" not at all, anything else as
// failed.
void CountInstructionResult(const InstructionApplyResult& entry, ApplyResult& apply);

}  // namespace RGSync
