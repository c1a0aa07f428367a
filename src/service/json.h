#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fixture_payload.h"

namespace RGSync {

// Request bodies are written as text fragments; response members are read by
// key straight from the response text. There is no JSON value tree.

// The text with JSON escapes applied, without surrounding quotes.
std::string EscapeJsonString(std::string_view text);

// Appends the map as a JSON object whose values are all strings.
void WriteJsonStringMap(std::string& out, const StringMap& map);

// Lookups: the first occurrence of "key" anywhere in the text. None of them
// throws; a value that cannot be read is absent.
bool FindJsonBool(std::string_view text, std::string_view key);
std::optional<int32_t> FindJsonInt(std::string_view text, std::string_view key);
std::optional<std::string> FindJsonString(std::string_view text, std::string_view key);
std::vector<std::string> FindJsonStringArray(std::string_view text, std::string_view key);
std::optional<std::string> FindJsonObject(std::string_view text, std::string_view key);
std::vector<std::string> FindJsonObjectArray(std::string_view text, std::string_view key);
StringMap FindJsonStringMap(std::string_view text, std::string_view key);

// Removes space, tab, LF, VT, FF and CR from both ends.
std::string TrimWhitespace(std::string_view text);

}  // namespace RGSync
