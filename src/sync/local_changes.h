#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "host/fixture_payload.h"
#include "state/document_sync_config.h"

namespace RGSync {

using UidSet = std::unordered_set<std::string>;

// Sets every payload's field_hash from its content.
void AssignFieldHashes(std::vector<FixturePayload>& payloads);

// The non-empty vectorworks_uid of every payload, in payload order.
std::vector<std::string> CollectPresentUids(const std::vector<FixturePayload>& payloads);

// True when the drawing holds another set of objects than the stored table:
// the number of distinct present UIDs differs from the number of stored
// states, or some stored UID is not present.
bool PresentSetChanged(const std::vector<std::string>& present_uids, const FixtureStateTable& states);

// True when some stored UID is not present.
bool AnyStoredDeviceMissing(const std::vector<std::string>& present_uids, const FixtureStateTable& states);

// The UIDs whose payload differs from its stored state (channel, address or
// field_hash). An object without a stored state counts as changed once a
// baseline exists, and is left out while there is none.
UidSet FindLocallyChangedUids(const std::vector<FixturePayload>& payloads, const FixtureStateTable& states,
                              bool no_baseline);

// Adds to `changed` every UID of `reported_anew` that is present.
void AddDevicesReportedAnew(const std::vector<std::string>& reported_anew, const std::vector<std::string>& present_uids,
                            UidSet& changed);

}  // namespace RGSync
