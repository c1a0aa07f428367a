#pragma once

// Small helpers of the stored line forms (internal to the state layer).

#include <string_view>

#include "state/text_codes.h"

namespace RGSync::TextLines {

// Calls visit(line) for every non-empty line of the text, split at line feeds.
template <typename Visit>
void ForEachNonEmptyLine(std::string_view text, Visit&& visit) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) visit(text.substr(start, end - start));
        start = end + 1;
    }
}

// Takes the text up to the next separator (or the end) off the front of rest.
inline std::string_view TakeColumn(std::string_view& rest, char separator) {
    const size_t end = rest.find(separator);
    const std::string_view column = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return column;
}

// True when the text holds a byte below 0x20 (tab, line feed, carriage return
// and the other control characters), which a stored line carries only encoded.
inline bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
}

// True when a text column can only be stored encoded: it holds a control
// character (which would break the line form) or bytes that are not UTF-8
// (which the host would refuse to store).
inline bool NeedsEncoding(std::string_view text) {
    // One pass over the plain ASCII that almost every column is; the UTF-8
    // check starts only at the first byte above 0x7F.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) return true;
        if (c >= 0x80) return HasControlCharacter(text.substr(i)) || HasInvalidUtf8(text.substr(i));
    }
    return false;
}

// The marker column of a line whose text columns are hexadecimal.
inline constexpr std::string_view kHexMarker = "hex";

}  // namespace RGSync::TextLines
