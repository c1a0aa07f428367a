/*
 * Produces the fixture baselines that one run hands to the next, keeping parsed states, their
 * stored texts and the shard hashes consistent with each other. ResolveFixtureBaseline makes one
 * from what a load read, or returns the cached one; RecordFixtureBaseline makes one from observed
 * payloads and compares it with the previous baseline to find the shards that need writing. Both
 * finish the state table before taking views of its keys. ExpectedUuidsOf then lends those views
 * out together with shared ownership of the strings behind them.
 */
#include "sync/fixture_baseline.h"

#include <utility>

#include "state/fixture_state_shards.h"
#include "state/fixture_states.h"
#include "sync/apply_outcomes.h"

namespace RGSync {
namespace {

// Equal in everything a state records but its time.
bool SameRecordedState(const FixtureState& a, const FixtureState& b) {
    // The time is left out so that RecordFixtureBaseline can recognise a state that was merely
    // observed again.
    return a.channel == b.channel && a.absolute_address == b.absolute_address && a.field_hash == b.field_hash &&
           a.fields == b.fields;
}

// Formats the shards of `states` over the previous baseline's: a shard none
// of whose states changed, appeared or went keeps its text.
void FormatOverPrevious(FixtureBaseline& baseline, const FixtureBaseline& previous, size_t count) {
    const StoredFixtureStateTexts& old = previous.stored;
    // One flag per shard. Comparing shard by shard works only because both baselines use the same
    // count, which puts a UUID in the same shard in both.
    std::vector<char> changed(count, 0);
    std::vector<std::vector<const FixtureStateTable::value_type*>> buckets(count);
    for (const auto& entry : baseline.states) {
        const size_t shard = FixtureStateShardOf(entry.first, count);
        buckets[shard].push_back(&entry);
        // Skips only the comparison. The entry is already in its bucket, since a changed shard is
        // formatted from all its states, not just the changed ones.
        if (changed[shard]) continue;
        const auto found = previous.states.find(entry.first);
        if (found == previous.states.end() || found->second != entry.second) changed[shard] = 1;
    }
    // A removed device does not appear in the loop above, so its old shard has to be marked from
    // the previous table.
    for (const auto& [uuid, state] : previous.states) {
        if (!baseline.states.contains(uuid)) changed[FixtureStateShardOf(uuid, count)] = 1;
    }
    StoredFixtureStateTexts& texts = baseline.stored;
    texts.shards.resize(count);
    texts.shard_hashes.resize(count);
    for (size_t shard = 0; shard < count; ++shard) {
        if (changed[shard]) {
            texts.shards[shard] = FormatFixtureStateShard(std::move(buckets[shard]));
            texts.shard_hashes[shard] = HashFixtureStateShard(texts.shards[shard]);
            // With four shards and one changed device in shard 2, only 2 is listed here; shards 0,
            // 1 and 3 take over their old text and hash.
            baseline.rewrite.shards.push_back(shard);
        } else {
            texts.shards[shard] = old.shards[shard];
            texts.shard_hashes[shard] = old.shard_hashes[shard];
        }
    }
    // Formatted last and in every case, because the index combines the hashes of all shards,
    // reused ones included.
    texts.main = FormatFixtureStateIndex({count, CombineFixtureStateShardHashes(texts.shard_hashes)});
}

// The views of the keys: the table's nodes never move, and the baseline is
// not changed once made.
void ListUuids(FixtureBaseline& baseline) {
    baseline.uuids.reserve(baseline.states.size());
    for (const auto& entry : baseline.states) baseline.uuids.emplace_back(entry.first);
}

}  // namespace

ExpectedDeviceUuids ExpectedUuidsOf(const SharedFixtureBaseline& baseline) {
    if (!baseline) return nullptr;
    // Shares ownership of the whole baseline while pointing at its list of views, so the strings
    // live as long as the result.
    return ExpectedDeviceUuids(baseline, &baseline->uuids);
}

ExpectedDeviceUuids ExpectedUuidsOf(const SharedFixtureBaseline& baseline, const std::vector<std::string>& applied) {
    if (applied.empty()) return ExpectedUuidsOf(baseline);
    struct Expected {
        SharedFixtureBaseline baseline;
        std::vector<std::string> applied;
        std::vector<std::string_view> views;
    };
    // Holds its own copy of the applied UUIDs, and the views are taken from that copy, so the
    // caller's vector may change or go away. A UUID that is in both lists appears twice.
    auto expected = std::make_shared<Expected>(Expected{baseline, applied, {}});
    if (baseline) expected->views = baseline->uuids;
    expected->views.insert(expected->views.end(), expected->applied.begin(), expected->applied.end());
    return ExpectedDeviceUuids(expected, &expected->views);
}

SharedFixtureBaseline ResolveFixtureBaseline(const SharedFixtureBaseline& cached,
                                             std::optional<FixtureStatesReading> reading) {
    // Needs both: without a cached baseline, even a reading marked unchanged goes on to be parsed.
    if (cached && reading && reading->unchanged) return cached;
    auto baseline = std::make_shared<FixtureBaseline>();
    if (reading) baseline->stored = std::move(reading->texts);
    // Hashed once: the read checks the shards against their index with these.
    StoredFixtureStateTexts& texts = baseline->stored;
    texts.shard_hashes.clear();
    for (const std::string& shard : texts.shards) texts.shard_hashes.push_back(HashFixtureStateShard(shard));
    StoredFixtureStates read = ReadStoredFixtureStates(baseline->stored);
    baseline->states = std::move(read.table);
    // Unreadable texts are recorded as a flag, which makes RecordFixtureBaseline write every shard
    // instead of comparing.
    baseline->unreadable = read.unreadable;
    ListUuids(*baseline);
    return baseline;
}

SharedFixtureBaseline RecordFixtureBaseline(const std::vector<FixturePayload>& payloads, int64_t now_seconds,
                                            const FixtureBaseline* previous) {
    auto baseline = std::make_shared<FixtureBaseline>();
    baseline->states = BuildFixtureStates(payloads, now_seconds);
    const bool over_previous = previous != nullptr && !previous->unreadable;
    if (over_previous) {
        for (auto& [uuid, state] : baseline->states) {
            const auto found = previous->states.find(uuid);
            // A device recorded at 100 and observed unchanged at 200 keeps 100. With the new time
            // its state would differ from the previous one and its shard would be formatted again.
            if (found != previous->states.end() && SameRecordedState(found->second, state))
                state.updated_at = found->second.updated_at;
        }
    }

    // The count and the index text are taken from the previous baseline even if it was unreadable;
    // only its states are disregarded.
    const size_t previous_count = previous != nullptr ? previous->stored.shards.size() : 0;
    const size_t count = ChooseFixtureStateShardCount(baseline->states.size(), previous_count);
    if (previous != nullptr) baseline->rewrite.over_main = previous->stored.main;
    ListUuids(*baseline);
    // Old texts can be reused only if the shard count stayed the same and there is a hash for each
    // shard. Otherwise everything is formatted anew below and every shard is listed for writing.
    if (over_previous && count > 0 && count == previous_count &&
        previous->stored.shard_hashes.size() == previous_count) {
        FormatOverPrevious(*baseline, *previous, count);
        return baseline;
    }
    baseline->stored = FormatStoredFixtureStates(baseline->states, previous_count);
    for (size_t shard = 0; shard < baseline->stored.shards.size(); ++shard) baseline->rewrite.shards.push_back(shard);
    return baseline;
}

}  // namespace RGSync
