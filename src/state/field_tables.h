#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/fixture_payload.h"

namespace RGSync {

// Stored text of vw_field_mapping: one line "key TAB value LF" per entry with a
// non-empty key, in the map's iteration order. An entry whose key or value
// holds a control character (tab, line feed, carriage return, ...) or bytes
// that are not UTF-8 is written as "hex(key) TAB hex(value) TAB hex LF"
// instead, so that it survives the line form and the host's text store; every
// other entry keeps the plain form.
std::string FormatFieldMapping(const StringMap& mapping);

// Reads the text above. Empty lines and lines with an empty key are skipped; a
// line without a tab is a key with an empty value; text after a second tab is
// ignored unless it is the "hex" marker of an encoded entry. A later line with
// the same key wins. Never fails.
StringMap ParseFieldMapping(std::string_view text);

// Stored text of vw_known_fields: each non-empty name followed by a line feed,
// in order. A name holding a control character or bytes that are not UTF-8 is
// written as "hex(name) TAB hex LF".
std::string FormatKnownFields(const std::vector<std::string>& names);

// The names of the non-empty lines, in order; an encoded line gives its
// decoded name, any other line is the name as it stands. Never fails.
std::vector<std::string> ParseKnownFields(std::string_view text);

}  // namespace RGSync
