#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/apply_result.h"
#include "host/fixture_payload.h"
#include "sync/device_names.h"
#include "sync/local_changes.h"

namespace RGSync {

// The sync log's account of what a run did to the drawing and sent from it.
// Entries name devices as a designer knows them and stay readable: once the
// list passes about kActivityEntryListLimit characters, the rest is counted
// as "and N more".
inline constexpr size_t kActivityEntryListLimit = 300;
// Longest text taken over from the drawing or the service for one value.
inline constexpr size_t kLogValueLimit = 40;

// Text from the drawing or the service as one log entry may hold it: kept as
// text, leading and trailing blanks removed, every control character (C0,
// DEL, C1, line and paragraph separators) replaced by a space so that the
// entry stays on its line, and text longer than max_bytes cut at a character
// boundary and ended with "...".
std::string LogEntryText(std::string_view text, size_t max_bytes = kLogValueLimit);

// The entry for an applied batch: what came from Rigbinder and what it did,
// for example "Applied 2 changes from Rigbinder: Unit 11 (Channel), Unit 2
// moved." followed by the instructions that could not be applied; none when
// nothing in the drawing changed. `apply_batch` holds the payloads the
// results answer (in the same order); `names`, when given, names devices the
// instructions leave unnamed. An answer from a kept outcome is left out: the
// run that carried the instruction out told it.
std::optional<std::string> ComposeApplyLogEntry(const std::vector<FixturePayload>& apply_batch,
                                                const ApplyResult& apply, const StringMap& field_mapping,
                                                const DeviceNameIndex* names);

// The entry for an observation that reported local edits, for example
// "Sent 2 changed Lighting Devices to Rigbinder: Unit 4, Unit 7."; none when
// no device was edited. Devices in `changed_by_sync` (when given) changed
// because sync applied something to them, not by an edit, and are left out.
// Names the edited devices in drawing order; the work stops once the entry
// is full.
std::optional<std::string> ComposeSentLogEntry(const std::vector<FixturePayload>& devices,
                                               const UidSet& changed_uids, const StringMap& field_mapping,
                                               const UidSet* changed_by_sync = nullptr);

}  // namespace RGSync
