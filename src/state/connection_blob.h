#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/document_sync_config.h"

namespace RGSync {

// The stored and pasted form of the connection settings: "RGCFG1:" followed by
// the upper-case hexadecimal bytes of base_url LF show_id LF api_key.
inline constexpr std::string_view kConnectionBlobPrefix = "RGCFG1:";

// Each byte as two characters of "0123456789ABCDEF", high nibble first.
std::string HexEncodeUpper(std::string_view bytes);

// The bytes of a hexadecimal text (digits 0-9, a-f, A-F, two per byte). An odd
// length or any other character gives the empty result, never partial output.
std::string HexDecode(std::string_view text);

// Like HexDecode, but tells a decoding error (no value) apart from the empty
// text (an empty value).
std::optional<std::string> TryHexDecode(std::string_view text);

// "RGCFG1:" + HexEncodeUpper(base_url LF show_id LF api_key). Nothing is
// escaped: a line feed inside base_url or show_id does not survive a parse.
std::string EncodeConnectionBlob(const std::string& base_url, const std::string& show_id,
                                 const std::string& api_key);

// The three strings of a well-formed blob, some of which may be empty (use
// HasCompleteConnection to accept them); nothing for a wrong prefix, bad
// hexadecimal, an empty payload, fewer than two line feeds, or a control
// byte (below 0x20, or DEL) in any of the three: a third line feed, or a CR,
// in the key would otherwise reach every request's headers. A pasted blob
// like that is refused as invalid, a stored one counts as no connection.
std::optional<ConnectionSettings> ParseConnectionBlob(std::string_view text);

// True when base_url, show_id and api_key are all non-empty.
bool HasCompleteConnection(const ConnectionSettings& connection);
bool HasCompleteConnection(const DocumentSyncConfig& config);
bool HasCompleteConnection(const DocumentBinding& binding);

}  // namespace RGSync
