#include "sync/fixture_baseline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "state/fixture_state_shards.h"

namespace RGSync {
namespace {

std::vector<FixturePayload> Payloads(size_t count) {
    std::vector<FixturePayload> payloads(count);
    for (size_t i = 0; i < count; ++i) {
        payloads[i].vectorworks_uid = "{U-" + std::to_string(i) + "}";
        payloads[i].channel = static_cast<int32_t>(i + 1);
        payloads[i].field_hash = "Channel=" + std::to_string(i + 1) + ";";
    }
    return payloads;
}

std::vector<size_t> ShardsOf(std::vector<std::string> uuids, size_t count) {
    std::vector<size_t> shards;
    for (const std::string& uuid : uuids) shards.push_back(FixtureStateShardOf(uuid, count));
    std::sort(shards.begin(), shards.end());
    shards.erase(std::unique(shards.begin(), shards.end()), shards.end());
    return shards;
}

// A baseline recorded over the previous one lists exactly the shards whose
// states changed, appeared or went, and its texts are the ones a full
// formatting of its table gives: the kept texts are never stale.
TEST(RecordFixtureBaseline, OverThePreviousOneOnlyShardsWithChangedStatesAreNew) {
    std::vector<FixturePayload> payloads = Payloads(5000);
    const SharedFixtureBaseline first = RecordFixtureBaseline(payloads, 1000, nullptr);
    ASSERT_EQ(first->stored.shards.size(), 5u);
    EXPECT_EQ(first->rewrite.shards.size(), 5u);

    // Nothing changed but the time: the same texts, nothing to write.
    const SharedFixtureBaseline same = RecordFixtureBaseline(payloads, 2000, first.get());
    EXPECT_EQ(same->stored.main, first->stored.main);
    EXPECT_TRUE(same->rewrite.shards.empty());
    EXPECT_EQ(same->rewrite.over_main, first->stored.main);
    EXPECT_EQ(same->states.at("{U-3}").updated_at, "1000");

    // One changed, one added, one removed.
    payloads[3].field_hash = "Channel=4;Purpose=Spot;";
    payloads.push_back(payloads.back());
    payloads.back().vectorworks_uid = "{U-new}";
    payloads.erase(payloads.begin() + 500);
    const SharedFixtureBaseline next = RecordFixtureBaseline(payloads, 3000, same.get());
    EXPECT_EQ(next->rewrite.shards, ShardsOf({"{U-3}", "{U-new}", "{U-500}"}, 5));
    EXPECT_EQ(next->states.at("{U-3}").updated_at, "3000");
    EXPECT_EQ(next->states.at("{U-4}").updated_at, "1000");
    EXPECT_FALSE(next->states.contains("{U-500}"));

    const StoredFixtureStateTexts full = FormatStoredFixtureStates(next->states, 5);
    EXPECT_EQ(next->stored.main, full.main);
    EXPECT_EQ(next->stored.shards, full.shards);
    EXPECT_EQ(next->stored.shard_hashes, full.shard_hashes);
}

TEST(ResolveFixtureBaseline, AStoredTableIsParsedOnlyWhenItIsNotTheOneHeld) {
    const SharedFixtureBaseline held = RecordFixtureBaseline(Payloads(3000), 1000, nullptr);

    FixtureStatesReading unchanged;
    unchanged.unchanged = true;
    EXPECT_EQ(ResolveFixtureBaseline(held, unchanged), held);

    FixtureStatesReading read;
    read.texts = held->stored;
    const SharedFixtureBaseline parsed = ResolveFixtureBaseline(held, read);
    EXPECT_NE(parsed, held);
    EXPECT_EQ(parsed->states, held->states);
    EXPECT_EQ(parsed->stored.shard_hashes, held->stored.shard_hashes);
    EXPECT_FALSE(parsed->unreadable);

    read.texts.shards[2] = "{A1}\tx12\t\tT\th\t\n";
    EXPECT_TRUE(ResolveFixtureBaseline(held, read)->unreadable);
    // No reading at all (the load did not look at the table): empty.
    EXPECT_TRUE(ResolveFixtureBaseline(held, std::nullopt)->states.empty());
}

}  // namespace
}  // namespace RGSync
