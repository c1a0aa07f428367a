// The connection blob the user pastes and the drawing stores, and its
// hexadecimal codec. Bytes encoded and decoded are the same bytes; a blob
// written and parsed gives the same three strings, and is refused when any
// of them holds a control byte (a line feed or CR in the key would reach
// the request's headers).

#include "state/connection_blob.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"

namespace {

using namespace RGSync;
using RGSyncFuzz::Check;

bool HoldsControlByte(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

bool IsHexText(std::string_view text) {
    for (const char c : text) {
        if (HexDigitValue(c) < 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = RGSyncFuzz::AsText(data, size);

    // Any text: decoding is all or nothing.
    const std::optional<std::string> decoded = TryHexDecode(text);
    Check(decoded.has_value() == (text.size() % 2 == 0 && IsHexText(text)), "TryHexDecode accepts hex only");
    Check(HexDecode(text) == decoded.value_or(std::string()), "HexDecode agrees with TryHexDecode");
    if (decoded) Check(decoded->size() * 2 == text.size(), "two digits per byte");

    // Any bytes: encoded, then decoded.
    const std::string encoded = HexEncodeUpper(text);
    Check(TryHexDecode(encoded) == std::string(text), "hex round trip", text);

    if (const std::optional<ConnectionSettings> parsed = ParseConnectionBlob(text)) {
        Check(text.starts_with(kConnectionBlobPrefix), "a blob starts with its prefix");
        Check(!HoldsControlByte(parsed->base_url) && !HoldsControlByte(parsed->show_id) &&
                  !HoldsControlByte(parsed->api_key),
              "a parsed blob holds no control byte", text);
        const std::string again = EncodeConnectionBlob(parsed->base_url, parsed->show_id, parsed->api_key);
        const std::optional<ConnectionSettings> reparsed = ParseConnectionBlob(again);
        Check(reparsed && reparsed->base_url == parsed->base_url && reparsed->show_id == parsed->show_id &&
                  reparsed->api_key == parsed->api_key,
              "a parsed blob written and parsed again", text);
    }

    FuzzedDataProvider input(data, size);
    const std::string base_url = input.ConsumeRandomLengthString(64);
    const std::string show_id = input.ConsumeRandomLengthString(64);
    const std::string api_key = input.ConsumeRemainingBytesAsString();
    const std::optional<ConnectionSettings> parsed =
        ParseConnectionBlob(EncodeConnectionBlob(base_url, show_id, api_key));
    if (HoldsControlByte(base_url) || HoldsControlByte(show_id) || HoldsControlByte(api_key)) {
        Check(!parsed, "a blob with a control byte is refused");
    } else {
        Check(parsed && parsed->base_url == base_url && parsed->show_id == show_id &&
                  parsed->api_key == api_key,
              "a written blob parses to its strings");
    }
    return 0;
}
