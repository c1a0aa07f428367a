#pragma once

// Small helpers of the stored line forms (internal to the state layer).

#include <string_view>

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

// True when the text is not well-formed UTF-8 (a stray continuation byte, a
// truncated or overlong sequence, a surrogate or a code point above U+10FFFF).
// The host keeps saved settings as text and refuses such bytes.
inline bool HasInvalidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return true;
        }
        if (text.size() - i < length) return true;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return true;
        }
        i += length;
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
