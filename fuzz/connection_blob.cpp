// The connection blob the user pastes and the drawing stores, and its
// hexadecimal codec. Bytes encoded and decoded are the same bytes; a blob
// written and parsed gives the same three strings (when base_url and show_id
// hold no line feed, which the form cannot carry).

#include "state/connection_blob.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"

namespace {

using namespace RGSync;
using RGSyncFuzz::Check;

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
        Check(parsed->base_url.find('\n') == std::string::npos &&
                  parsed->show_id.find('\n') == std::string::npos,
              "base_url and show_id end at line feeds");
        const std::string again = EncodeConnectionBlob(parsed->base_url, parsed->show_id, parsed->api_key);
        const std::optional<ConnectionSettings> reparsed = ParseConnectionBlob(again);
        Check(reparsed && reparsed->base_url == parsed->base_url && reparsed->show_id == parsed->show_id &&
                  reparsed->api_key == parsed->api_key,
              "a parsed blob written and parsed again", text);
    }

    FuzzedDataProvider input(data, size);
    std::string base_url = input.ConsumeRandomLengthString(64);
    std::string show_id = input.ConsumeRandomLengthString(64);
    const std::string api_key = input.ConsumeRemainingBytesAsString();
    std::erase(base_url, '\n');
    std::erase(show_id, '\n');
    const std::optional<ConnectionSettings> parsed =
        ParseConnectionBlob(EncodeConnectionBlob(base_url, show_id, api_key));
    Check(parsed && parsed->base_url == base_url && parsed->show_id == show_id && parsed->api_key == api_key,
          "a written blob parses to its strings");
    return 0;
}
