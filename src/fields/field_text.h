#pragma once

// The text rules that reading a Lighting Device's fields and writing them
// share: whitespace trimming, the fully-numeric test, and the placeholder
// zeros that Vectorworks shows for unset numeric fields.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace RGSync {

// Removes leading and trailing space, tab, carriage return and line feed.
std::string TrimSyncWhitespace(std::string_view text);
// The same trim as a view into `text`, for lookups that need no copy.
std::string_view TrimSyncWhitespaceView(std::string_view text);
// Trims `text` in place; keeps its buffer when nothing is to be removed.
void TrimSyncWhitespaceInPlace(std::string& text);
// Removes leading and trailing spaces and tabs only (the host reads).
std::string TrimSpacesAndTabs(std::string_view text);
// True when the text is empty or holds only space, tab, CR and LF.
bool IsBlankSyncText(std::string_view text);

// The number of a fully numeric text: a standard text-to-double conversion
// (leading whitespace, optional sign, decimal, exponent or hexadecimal form)
// that consumes at least one character, is in range, gives a finite value and
// leaves nothing behind but whitespace. Independent of the C locale.
std::optional<double> ParseFullyNumeric(std::string_view text);
inline bool IsFullyNumeric(std::string_view text) {
    return ParseFullyNumeric(text).has_value();
}

struct PlaceholderZeroRow {
    std::string_view canonical_key;
    bool positive_only = false;
};

// Canonical keys whose zero is a placeholder for "unset", in the order the
// comparison walks them. Positive-only rows treat every value whose integer
// part is at most 0 as unset; the others only the value 0.
inline constexpr std::array<PlaceholderZeroRow, 14> PlaceholderZeroTable{{
    {"channel", true},
    {"absolute_address", true},
    {"address", true},
    {"gobo_1", false},
    {"gobo_2", false},
    {"x_coordinate", false},
    {"y_coordinate", false},
    {"z_coordinate", false},
    {"rotation", false},
    {"class_name", false},
    {"accessories", false},
    {"power_circuit", true},
    {"dmx_circuit", true},
    {"network_circuit", true},
}};

// True when the text is fully numeric and its number is a placeholder zero
// for a row of that kind: integer part (truncated toward zero) at most 0 for
// positive-only rows, exactly 0 for the others. The empty text is not a
// number and gives false (callers that treat it as unset test for it).
bool IsPlaceholderZeroValue(std::string_view text, bool positive_only);

}  // namespace RGSync
