#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace RGSync {

// The 64-bit key hash of a text: ASCII-lower-cased bytes folded with
// h = (h XOR byte) * 1099511628211 from h = 1469598103934665603, written in
// lower-case hexadecimal without leading zeros. Letter case of A-Z therefore
// never changes a key.
std::string HashIdentityText(std::string_view text);

// The monotonic clock in nanoseconds (the clock of the status-message timer).
uint64_t MonotonicNanoseconds();

// A new document_guid: "vwdoc-" + HashIdentityText(identity + ":" + the
// monotonic nanoseconds in decimal). The second form takes the clock reading,
// for callers (and tests) that supply their own.
std::string MakeDocumentGuid(const std::string& identity);
std::string MakeDocumentGuid(const std::string& identity, uint64_t monotonic_nanoseconds);

}  // namespace RGSync
