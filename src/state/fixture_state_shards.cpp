#include "state/fixture_state_shards.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "state/fixture_states.h"

namespace RGSync {
namespace {

// The first column of the index line. Chosen so that no object UUID the host
// hands out can look like it.
constexpr std::string_view kIndexMarker = "#fixture_state_shards";

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

uint64_t Fnv1a(uint64_t hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

// Shards of about a thousand states (some hundreds of kilobytes): an edit
// rewrites well under a megabyte, and a table of 20,000 states is some twenty
// settings, not hundreds (a host may save its settings file on every write).
constexpr size_t kSingleSettingLimit = 1024;  // states kept in one setting
constexpr size_t kTargetPerShard = 1024;
constexpr size_t kFewestPerShard = 256;
constexpr size_t kMostPerShard = 2048;
// More shards than any table needs: a damaged index line is not allowed to
// make a reader go through millions of settings.
constexpr size_t kMostShards = size_t{1} << 16;

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string FormatFixtureStateIndex(const FixtureStateIndex& index) {
    std::string text(kIndexMarker);
    text.append("\t\t\t");
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index.shard_count).ptr;
    text.append(digits, end);
    text.push_back('\t');
    for (int shift = 60; shift >= 0; shift -= 4) text.push_back(kHexDigits[(index.content_hash >> shift) & 0xF]);
    text.push_back('\n');
    return text;
}

std::optional<FixtureStateIndex> ParseFixtureStateIndex(std::string_view text) {
    // Exactly what FormatFixtureStateIndex writes, nothing else.
    if (text.size() > 80 || !text.starts_with(kIndexMarker)) return std::nullopt;
    text.remove_prefix(kIndexMarker.size());
    if (!text.starts_with("\t\t\t") || !text.ends_with('\n')) return std::nullopt;
    text = text.substr(3, text.size() - 4);
    const size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view count = text.substr(0, tab);
    const std::string_view hash = text.substr(tab + 1);
    FixtureStateIndex index;
    const auto parsed = std::from_chars(count.data(), count.data() + count.size(), index.shard_count);
    if (parsed.ec != std::errc() || parsed.ptr != count.data() + count.size() || index.shard_count == 0 ||
        index.shard_count > kMostShards || count.front() == '0' || hash.size() != 16) {
        return std::nullopt;
    }
    for (const char c : hash) {
        const char* digit = std::find(kHexDigits, kHexDigits + 16, c);
        if (digit == kHexDigits + 16) return std::nullopt;
        index.content_hash = (index.content_hash << 4) | static_cast<uint64_t>(digit - kHexDigits);
    }
    return index;
}

std::string FixtureStateShardName(size_t shard) {
    return "fixture_states_" + std::to_string(shard);
}

size_t FixtureStateShardOf(std::string_view uuid, size_t shard_count) {
    return static_cast<size_t>(Fnv1a(kFnvOffsetBasis, uuid) % std::max<size_t>(shard_count, 1));
}

size_t ChooseFixtureStateShardCount(size_t entries, size_t current_count) {
    if (current_count > 0 && entries > kFewestPerShard * current_count && entries <= kMostPerShard * current_count)
        return current_count;
    if (entries <= kSingleSettingLimit) return 0;
    return (entries + kTargetPerShard - 1) / kTargetPerShard;
}

uint64_t HashFixtureStateShard(std::string_view text) {
    return Fnv1a(kFnvOffsetBasis, text);
}

uint64_t CombineFixtureStateShardHashes(const std::vector<uint64_t>& shard_hashes) {
    uint64_t hash = kFnvOffsetBasis;
    for (const uint64_t shard : shard_hashes) {
        char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(shard >> (8 * i));
        hash = Fnv1a(hash, std::string_view(bytes, sizeof bytes));
    }
    return hash;
}

std::string FormatFixtureStateShard(std::vector<const FixtureStateTable::value_type*> entries) {
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    size_t estimate = 0;
    for (const auto* entry : entries) estimate += EstimateFixtureStateLineSize(entry->first, entry->second);
    std::string text;
    text.reserve(estimate);
    for (const auto* entry : entries) AppendFixtureStateLine(text, entry->first, entry->second);
    return text;
}

StoredFixtureStateTexts FormatStoredFixtureStates(const FixtureStateTable& states, size_t current_shard_count) {
    StoredFixtureStateTexts texts;
    const size_t count = ChooseFixtureStateShardCount(states.size(), current_shard_count);
    if (count == 0) {
        texts.main = FormatFixtureStates(states);
        return texts;
    }
    std::vector<std::vector<const FixtureStateTable::value_type*>> buckets(count);
    for (const auto& entry : states) buckets[FixtureStateShardOf(entry.first, count)].push_back(&entry);
    texts.shards.reserve(count);
    texts.shard_hashes.reserve(count);
    for (auto& bucket : buckets) {
        texts.shards.push_back(FormatFixtureStateShard(std::move(bucket)));
        texts.shard_hashes.push_back(HashFixtureStateShard(texts.shards.back()));
    }
    texts.main = FormatFixtureStateIndex({count, CombineFixtureStateShardHashes(texts.shard_hashes)});
    return texts;
}

bool FixtureStateShardsMatchIndex(const FixtureStateIndex& index, const StoredFixtureStateTexts& texts) {
    if (texts.shards.size() != index.shard_count) return false;
    if (texts.shard_hashes.size() == texts.shards.size())
        return CombineFixtureStateShardHashes(texts.shard_hashes) == index.content_hash;
    std::vector<uint64_t> hashes;
    hashes.reserve(texts.shards.size());
    for (const std::string& shard : texts.shards) hashes.push_back(HashFixtureStateShard(shard));
    return CombineFixtureStateShardHashes(hashes) == index.content_hash;
}

FixtureStateTable ParseStoredFixtureStateTexts(const StoredFixtureStateTexts& texts) {
    const std::optional<FixtureStateIndex> index = ParseFixtureStateIndex(texts.main);
    if (!index) return ParseFixtureStates(texts.main);
    // A table whose shards are not the ones its index was written with is a
    // mix of two tables (or has lost a shard): it is not read at all.
    if (!FixtureStateShardsMatchIndex(*index, texts))
        throw std::invalid_argument("The fixture state shards do not match their index.");
    FixtureStateTable states;
    for (const std::string& shard : texts.shards) {
        FixtureStateTable part = ParseFixtureStates(shard);
        if (states.empty()) {
            states = std::move(part);
            continue;
        }
        for (auto& [uuid, state] : part) states.insert_or_assign(uuid, std::move(state));
    }
    return states;
}

}  // namespace RGSync
