/*
 * Derives short hexadecimal keys from identity texts, and new document GUIDs from an identity plus
 * a clock reading. Stored keys depend on the exact arithmetic, so changing it would orphan them.
 */
#include "state/identity_hash.h"

#include <chrono>
#include <cstdio>

namespace RGSync {

std::string HashIdentityText(std::string_view text) {
    // Deliberately not the usual FNV offset basis: stored keys depend on it.
    uint64_t hash = 1469598103934665603ULL;
    for (const char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Only the bytes A to Z are folded; bytes of multi-byte characters enter the hash
        // unchanged.
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    // Sixteen digits for 64 bits, plus the terminator.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(hash));
    return digits;
}

uint64_t MonotonicNanoseconds() {
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

std::string MakeDocumentGuid(const std::string& identity) {
    return MakeDocumentGuid(identity, MonotonicNanoseconds());
}

std::string MakeDocumentGuid(const std::string& identity, uint64_t monotonic_nanoseconds) {
    return "vwdoc-" + HashIdentityText(identity + ":" + std::to_string(monotonic_nanoseconds));
}

}  // namespace RGSync
