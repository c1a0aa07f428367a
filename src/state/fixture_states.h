#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/fixture_payload.h"
#include "state/document_sync_config.h"

namespace RGSync {

// Stored text of fixture_states: one line per entry, in the map's iteration
// order, of tab-separated columns and a final line feed:
//   1 the UUID, 2 channel (decimal or empty), 3 absolute_address (decimal or
//   empty), 4 updated_at, 5 field_hash, 6 fields as
//   HexEncodeUpper(key) "=" HexEncodeUpper(value) joined by ";" (entries with
//   an empty key left out).
// Columns 1, 4 and 5 are written verbatim unless one of them holds a control
// character (a tab or line feed would break the line; field values with line
// breaks are ordinary in field_hash) or bytes that are not UTF-8 (which the
// host's text store refuses). Such a line carries those three columns
// in upper-case hexadecimal and a seventh column "hex". Lines without that
// column read exactly as before.
std::string FormatFixtureStates(const FixtureStateTable& states);

// One line of that text, appended; and a size to reserve for it.
void AppendFixtureStateLine(std::string& text, const std::string& uuid, const FixtureState& state);
size_t EstimateFixtureStateLineSize(const std::string& uuid, const FixtureState& state);

// Reads the text above. Empty lines are skipped; missing trailing columns are
// empty; a later line with the same UUID wins. A non-empty channel or address
// column is read as a base-10 32-bit integer (leading white space and a sign
// allowed, text after the digits ignored); no digits throws
// std::invalid_argument and a value outside 32 bits throws std::out_of_range,
// and then nothing of the table is returned. Malformed hexadecimal in column 6
// loses only the affected entries. A state whose fields end up empty gets
// "channel" and "absolute_address" from its numbers. A "hex"-marked line whose
// columns 1, 4 and 5 do not all decode is read in the plain form.
FixtureStateTable ParseFixtureStates(std::string_view text);

// The state recorded for a payload at now_seconds (Unix seconds; the caller
// takes one reading for all states it builds at once). The table key is the
// payload's vectorworks_uid; payloads with an empty UID get no entry.
FixtureState MakeFixtureState(const FixturePayload& payload, int64_t now_seconds);

// True when channel, absolute_address (both absent or both equal) and the
// field_hash text (byte for byte) agree. updated_at and fields take no part.
bool FixtureStateMatches(const FixturePayload& payload, const FixtureState& state);

}  // namespace RGSync
