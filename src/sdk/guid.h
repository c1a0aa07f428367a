#pragma once

// A 16-byte class or interface identifier, laid out as the usual GUID record
// (a 32-bit, two 16-bit and eight 8-bit parts). Identifiers are written in the
// code as their text ("7DB454E7-D801-4F2F-B5DD-C9298A84C6BA") and parsed at
// compile time; two identifiers are the same when both 64-bit halves of their
// bytes are equal.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace VWSdk {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};
};
static_assert(sizeof(Guid) == 16, "a Guid is exactly 16 bytes");

namespace guid_detail {

constexpr uint32_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    // Reached only for malformed text; in a constant expression this throw is
    // a compile error.
    throw "Guid text holds a character that is not a hex digit";
}

constexpr uint32_t HexValue(std::string_view text, size_t begin, size_t digits) {
    uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) value = (value << 4) | HexDigit(text[begin + i]);
    return value;
}

}  // namespace guid_detail

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hex digits in either case).
// Meant for identifiers written in the code: use it in constant expressions,
// where malformed text fails the build.
constexpr Guid ParseGuid(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        throw "Guid text must have the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
    }
    Guid guid;
    guid.data1 = guid_detail::HexValue(text, 0, 8);
    guid.data2 = static_cast<uint16_t>(guid_detail::HexValue(text, 9, 4));
    guid.data3 = static_cast<uint16_t>(guid_detail::HexValue(text, 14, 4));
    guid.data4[0] = static_cast<uint8_t>(guid_detail::HexValue(text, 19, 2));
    guid.data4[1] = static_cast<uint8_t>(guid_detail::HexValue(text, 21, 2));
    for (size_t i = 0; i < 6; ++i) {
        guid.data4[2 + i] = static_cast<uint8_t>(guid_detail::HexValue(text, 24 + 2 * i, 2));
    }
    return guid;
}

// True when both 64-bit halves of the two identifiers' bytes are equal.
inline bool SameGuid(const Guid& a, const Guid& b) noexcept {
    uint64_t a_halves[2];
    uint64_t b_halves[2];
    std::memcpy(a_halves, &a, sizeof a_halves);
    std::memcpy(b_halves, &b, sizeof b_halves);
    return a_halves[0] == b_halves[0] && a_halves[1] == b_halves[1];
}

inline bool operator==(const Guid& a, const Guid& b) noexcept { return SameGuid(a, b); }

// The upper-case text form, "7DB454E7-D801-4F2F-B5DD-C9298A84C6BA".
std::string FormatGuid(const Guid& guid);

}  // namespace VWSdk
