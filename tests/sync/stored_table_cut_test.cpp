#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/fixture_state_shards.h"
#include "state/fixture_states.h"
#include "sync/apply_outcomes.h"
#include "state/setting_keys.h"
#include "sync/controller_harness.h"
#include "sync/sync_messages.h"

namespace RGSync {
namespace {

using testing::Harness;

// A save cut between its shard writes and its index write leaves one shard
// of the new table beside the others of the old one. The worker, which
// parses the stored table, finds it unreadable: the user is told once, and
// the run reports every device in full without taking any for changed.
TEST(BeginSyncRun, AStoredTableWhoseShardsAreNotTheOnesOfItsIndexIsNoBaseline) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.host.status_messages.clear();
    h.host.lighting_devices = {testing::Device("u-1", 1)};
    std::vector<FixturePayload> devices;
    for (int32_t i = 0; i < 3000; ++i) devices.push_back(testing::Device("u-" + std::to_string(i), i + 1));
    const StoredFixtureStateTexts old_texts = FormatStoredFixtureStates(BuildFixtureStates(devices, 1700000000), 0);
    const StoredFixtureStateTexts new_texts = FormatStoredFixtureStates(BuildFixtureStates(devices, 1800000000), 3);
    ASSERT_EQ(old_texts.shards.size(), 3u);

    for (int run = 0; run < 2; ++run) {
        // Stored underneath by another copy of the document, whose save was cut.
        h.host.settings[MakeDocumentSettingKey(h.host.document_identity, "fixture_states")] = old_texts.main;
        for (size_t shard = 0; shard < 3; ++shard) {
            h.host.settings[MakeDocumentSettingKey(h.host.document_identity, FixtureStateShardName(shard))] =
                shard == 1 ? new_texts.shards[shard] : old_texts.shards[shard];
        }
        h.sync().RequestSync("timer");
        ASSERT_TRUE(h.WaitForNextResult());
        const SyncRunInput input = h.runs.Inputs().back();
        EXPECT_TRUE(input.baseline->unreadable);
        EXPECT_TRUE(input.no_baseline);
        EXPECT_TRUE(input.locally_changed_uids.empty());
        h.sync().CollectRunResult();
    }
    EXPECT_EQ(h.Messages(), std::vector<std::string>{std::string(kUnreadableTableMessage)});
}

}  // namespace
}  // namespace RGSync
