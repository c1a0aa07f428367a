#pragma once

#include <cstddef>
#include <string_view>

namespace RGSync {

// Small byte-level readers shared by the stored formats and the JSON reader.

// The value of one hexadecimal digit (either letter case), or -1.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the well-formed UTF-8 sequence at raw[pos] (lead byte 0x80
// or above), or 0 when the bytes there are not one. When 0, `bad` is the
// length of the maximal ill-formed prefix: a lead byte with the continuation
// bytes that still fit it, or one stray byte. The ranges of the second byte
// rule out overlong forms, encoded surrogates and values above U+10FFFF.
inline size_t Utf8SequenceLength(std::string_view raw, size_t pos, size_t& bad) {
    const auto lead = static_cast<unsigned char>(raw[pos]);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        bad = 1;  // a continuation byte on its own, C0, C1 or F5 to FF
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const size_t at = pos + i;
        if (at >= raw.size() || static_cast<unsigned char>(raw[at]) < low ||
            static_cast<unsigned char>(raw[at]) > high) {
            bad = i;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// True when the text is not well-formed UTF-8 (a stray continuation byte, a
// truncated or overlong sequence, a surrogate or a code point above U+10FFFF).
inline bool HasInvalidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 0;
        const size_t length = Utf8SequenceLength(text, i, bad);
        if (length == 0) return true;
        i += length;
    }
    return false;
}

}  // namespace RGSync
