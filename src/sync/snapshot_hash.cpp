/*
 * Reduces payloads to one value that does not depend on their order, by sorting their entries
 * before folding them into a running hash.
 */
#include "sync/snapshot_hash.h"

#include <algorithm>
#include <cstdint>

namespace RGSync {
namespace {

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

void HashBytes(uint64_t& hash, std::string_view bytes) {
    for (const char c : bytes) {
        // Without the cast, a signed char holding 0xC3 would sign-extend and flip the upper 56
        // bits as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
}

}  // namespace

std::string ComputeSnapshotHash(const std::vector<FixturePayload>& payloads) {
    std::vector<std::string> entries;
    entries.reserve(payloads.size());
    for (const auto& payload : payloads) {
        if (payload.vectorworks_uid.empty()) continue;
        std::string entry;
        entry.reserve(payload.vectorworks_uid.size() + payload.field_hash.size() + 1);
        entry.append(payload.vectorworks_uid).append(":").append(payload.field_hash);
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end());

    // With no entries, this basis itself is returned as text.
    uint64_t hash = kFnvOffsetBasis;
    for (const auto& entry : entries) {
        HashBytes(hash, entry);
        HashBytes(hash, "|");
    }
    return std::to_string(hash);
}

}  // namespace RGSync
