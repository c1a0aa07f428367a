/*
 * Packs the three connection strings into one line of prefixed hexadecimal text, unpacks them
 * again, and tells whether all three are filled in. Encoding joins the strings with line feeds
 * before converting to hexadecimal; parsing removes the prefix, decodes, splits at the first two
 * line feeds and then looks for control bytes in each part. Encoding checks nothing, so the parser
 * can refuse a blob built here. No state is kept between calls.
 */
#include "state/connection_blob.h"

#include <algorithm>

#include "state/text_codes.h"

namespace RGSync {
namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// A byte below 0x20 or DEL: nothing a URL, an id or a key holds, and CR or
// LF in a key would add header lines of their own to every request.
bool HoldsControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative without this cast and
        // count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

std::string HexEncodeUpper(std::string_view bytes) {
    std::string text;
    text.resize(bytes.size() * 2);
    size_t out = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // 0x4A gives 4 and then 10, written as "4A".
        text[out++] = kUpperHexDigits[byte >> 4];
        text[out++] = kUpperHexDigits[byte & 0x0F];
    }
    return text;
}

std::optional<std::string> TryHexDecode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.resize(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<char>((high << 4) | low);
    }
    return bytes;
}

std::string HexDecode(std::string_view text) {
    std::optional<std::string> bytes = TryHexDecode(text);
    return bytes ? std::move(*bytes) : std::string();
}

std::string EncodeConnectionBlob(const std::string& base_url, const std::string& show_id,
                                 const std::string& api_key) {
    std::string plain;
    plain.reserve(base_url.size() + show_id.size() + api_key.size() + 2);
    plain.append(base_url).append("\n").append(show_id).append("\n").append(api_key);
    std::string blob(kConnectionBlobPrefix);
    blob += HexEncodeUpper(plain);
    return blob;
}

std::optional<ConnectionSettings> ParseConnectionBlob(std::string_view text) {
    if (!text.starts_with(kConnectionBlobPrefix)) return std::nullopt;
    const std::string plain = HexDecode(text.substr(kConnectionBlobPrefix.size()));
    // HexDecode answers empty for bad hexadecimal and for an empty payload alike, so this one test
    // refuses both.
    if (plain.empty()) return std::nullopt;

    const size_t first = plain.find('\n');
    if (first == std::string::npos) return std::nullopt;
    const size_t second = plain.find('\n', first + 1);
    if (second == std::string::npos) return std::nullopt;

    ConnectionSettings connection;
    connection.base_url = plain.substr(0, first);
    // With "u\ns\nk", first is 1 and second is 3, so the length 3 - 1 - 1 = 1 leaves out both line
    // feeds.
    connection.show_id = plain.substr(first + 1, second - first - 1);
    connection.api_key = plain.substr(second + 1);
    if (HoldsControlByte(connection.base_url) || HoldsControlByte(connection.show_id) ||
        HoldsControlByte(connection.api_key)) {
        return std::nullopt;
    }
    return connection;
}

// Tests for emptiness only: a string of spaces counts as filled in.
bool HasCompleteConnection(const ConnectionSettings& connection) {
    return !connection.base_url.empty() && !connection.show_id.empty() && !connection.api_key.empty();
}

bool HasCompleteConnection(const DocumentSyncConfig& config) {
    return !config.base_url.empty() && !config.show_id.empty() && !config.api_key.empty();
}

bool HasCompleteConnection(const DocumentBinding& binding) {
    return !binding.base_url.empty() && !binding.show_id.empty() && !binding.api_key.empty();
}

}  // namespace RGSync
