#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/document_sync_config.h"

namespace RGSync {

// How the fixture states are kept in the settings.
//
// A small table is one setting, "fixture_states", in the line form of
// FormatFixtureStates. A large one is split into shards, the settings
// "fixture_states_0", "fixture_states_1" and so on, each in the same line form
// and holding the states whose UUID falls to it (FixtureStateShardOf). The
// setting "fixture_states" then holds only an index line naming the number of
// shards and a hash of their texts. An edit of one device rewrites one shard
// of some hundreds of kilobytes and the index, instead of the whole table, and
// the index alone tells whether the stored table is still the one a reader
// holds. Both forms are read; a table written before the split existed is the
// single-setting form.
//
// The index line is also a valid line of the single form (a UUID-like first
// column, the count in the fourth column, the hash in the fifth): an older
// reader takes it for a table of one unknown device, reports the drawing in
// full and stores its own form, which is read here as before.

struct FixtureStateIndex {
    size_t shard_count = 0;  // at least 1
    uint64_t content_hash = 0;
};

// The index line of the sharded form, with its final line feed.
std::string FormatFixtureStateIndex(const FixtureStateIndex& index);

// The index the text holds, when it is exactly an index line of 1 to 65,536
// shards; std::nullopt for any other text (the single-setting form).
std::optional<FixtureStateIndex> ParseFixtureStateIndex(std::string_view text);

// The setting name of shard `shard` ("fixture_states_" + decimal).
std::string FixtureStateShardName(size_t shard);

// The shard that holds a UUID's state: 64-bit FNV-1a of its bytes modulo
// shard_count (at least 1). Fixed by the stored form: a changed function
// would only make every table be read and written again once.
size_t FixtureStateShardOf(std::string_view uuid, size_t shard_count);

// The number of shards for a table of `entries` states (0: the single
// setting), given the number the stored table has now (0 when it is one
// setting). The current number is kept while shards hold 256 to 2,048 states
// on average, so that tables around a boundary do not move every state at
// every save; a new number gives about 1,024 states per shard. Tables of up
// to 1,024 states are one setting.
size_t ChooseFixtureStateShardCount(size_t entries, size_t current_count);

// 64-bit FNV-1a of a shard's text, and the hash of the whole table made
// from the hashes of its shards in order.
uint64_t HashFixtureStateShard(std::string_view text);
uint64_t CombineFixtureStateShardHashes(const std::vector<uint64_t>& shard_hashes);

// The stored texts of a fixture state table in either form.
struct StoredFixtureStateTexts {
    std::string main;                   // the "fixture_states" setting
    std::vector<std::string> shards;    // the shards, in order (sharded form only)
    std::vector<uint64_t> shard_hashes;  // HashFixtureStateShard of each shard
};

// The table in the stored form its size calls for (see
// ChooseFixtureStateShardCount): shards hold their states in UUID order, so
// equal tables give equal texts whatever order the map holds them in.
StoredFixtureStateTexts FormatStoredFixtureStates(const FixtureStateTable& states, size_t current_shard_count);

// The text of one shard: the given states, in UUID order, in the line form.
std::string FormatFixtureStateShard(std::vector<const FixtureStateTable::value_type*> entries);

// True when the shards are those the index was written with: as many as it
// names, and their texts hash to its content hash. A save cut between its
// shard writes and its index write leaves shards that do not match. The
// texts' shard_hashes are taken for the shards' hashes when there is one per
// shard (the caller made them from these texts); otherwise they are computed,
// in one pass over the texts.
bool FixtureStateShardsMatchIndex(const FixtureStateIndex& index, const StoredFixtureStateTexts& texts);

// The table of stored texts. Throws as ParseFixtureStates does, and with
// std::invalid_argument when the shards do not match their index (see
// FixtureStateShardsMatchIndex); a state in a later shard replaces one with
// the same UUID in an earlier shard.
FixtureStateTable ParseStoredFixtureStateTexts(const StoredFixtureStateTexts& texts);

}  // namespace RGSync
