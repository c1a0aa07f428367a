#pragma once

// Reading the targets of apply instructions as they stand now, to compare
// them with what an earlier reading of the drawing found: each target is
// resolved as the apply engine resolves it and read as extraction reads a
// device (the same rules, so that the field hashes compare), in one host
// callback.

#include <vector>

#include "host/fixture_payload.h"
#include "host/target_reading.h"
#include "sdk/host.h"

namespace RGSync {

// One reading per payload, in order: the device of its UUID
// (FindReportedLightingDevice), or for a creation or repair the device its
// identity resolves to (ResolveIdentityTarget), Absent when there is none,
// and Present with the device's fields read with `field_mapping`. A target
// whose resolution or reading fails in any way (a question the host refused
// twice, duplicate identities) is Unknown; nothing is raised.
std::vector<TargetReading> ReadInstructionTargets(VWSdk::IHost& host, const std::vector<FixturePayload>& payloads,
                                                  const StringMap& field_mapping);

}  // namespace RGSync
