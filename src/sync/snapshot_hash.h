#pragma once

#include <string>
#include <vector>

#include "host/fixture_payload.h"

namespace RGSync {

// The drawing-level content hash sent with observations and inventories:
// 64-bit FNV-1a over the sorted "uid:field_hash|" entries of every payload
// with a UID, as unsigned decimal text.
std::string ComputeSnapshotHash(const std::vector<FixturePayload>& payloads);

}  // namespace RGSync
