#pragma once

#include <string_view>
#include <vector>

#include "host/apply_result.h"
#include "host/fixture_payload.h"
#include "state/document_sync_config.h"

namespace RGSync {

inline constexpr std::string_view kDocumentChangedAckMessage =
    "Document changed before apply; refresh the observation and retry.";
// The outcome of a batch that was not applied because the drawing changed
// while its run was in flight: every instruction "deferred", nothing counted.
ApplyResult DeferForDocumentChange(const std::vector<FixturePayload>& apply_batch);

// True unless every change went through cleanly: no conflicts, no commit
// errors, nothing missing, skipped or failed, and every instruction applied,
// already current, deferred or waiting for geometry.
bool RunHasProblems(int32_t conflict_count, int32_t commit_error_count, const ApplyResult& apply);

// The new fixture_states table after an observation: one state per payload
// with a UID, all stamped with the same time; for a repeated UID the last
// payload wins.
FixtureStateTable BuildFixtureStates(const std::vector<FixturePayload>& payloads, int64_t now_seconds);

}  // namespace RGSync
