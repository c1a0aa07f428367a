/*
 * Writes a Guid as upper-case hex text in five dash-separated groups.
 */
#include "sdk/guid.h"

namespace VWSdk {
namespace {

void AppendHex(std::string& out, uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The highest digit comes first and leading zeros are kept: 0x2F with 4 digits shifts by 12,
    // 8, 4 and 0, giving 002F.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xFU]);
}

}  // namespace

std::string FormatGuid(const Guid& guid) {
    std::string text;
    // 32 hex digits plus 4 dashes.
    text.reserve(36);
    AppendHex(text, guid.data1, 8);
    text.push_back('-');
    AppendHex(text, guid.data2, 4);
    text.push_back('-');
    AppendHex(text, guid.data3, 4);
    text.push_back('-');
    AppendHex(text, guid.data4[0], 2);
    AppendHex(text, guid.data4[1], 2);
    text.push_back('-');
    for (size_t i = 2; i < guid.data4.size(); ++i) AppendHex(text, guid.data4[i], 2);
    return text;
}

}  // namespace VWSdk
