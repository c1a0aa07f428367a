#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/setting_keys.h"
#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::Device;
using testing::Harness;
using testing::Instruction;
using testing::Outcome;

testing::ScriptedRuns::Handler Pulls(std::vector<ApplyInstruction> instructions) {
    return [instructions](SyncRunResult& result) {
        result.handshake.session_id = "s-1";
        result.instructions = instructions;
        result.apply_batch = BuildApplyBatch(instructions, result.config.vw_field_mapping);
    };
}

std::string AckKey(Harness& h) {
    return MakeBindingSettingKey(h.Stored(), "pending_apply_ack");
}

// Lets the idle ticks run whatever is queued, collecting each run.
void RunQueued(Harness& h, size_t ticks = 4) {
    for (size_t tick = 0; tick < ticks; ++tick) {
        const size_t before = h.runs.Count();
        h.sync().OnIdle();
        if (h.runs.Count() != before) {
            ASSERT_TRUE(h.WaitForNextResult());
        }
    }
    h.sync().OnIdle();
}

// File > New after syncing an untitled drawing: the new drawing answers the
// same identity, so it finds the first one's settings; its data block does
// not hold their document_guid, so they are not its own. It loads as not set
// up, nothing runs, and Start Sync asks for the connection. The first drawing,
// back with its own data block, is still the known one.
TEST(DrawingIdentity, ANewUntitledDrawingDoesNotTakeTheFirstOnesSettings) {
    Harness h;
    h.host.lighting_devices = {Device("U-1", 1)};
    ASSERT_TRUE(h.StartAndFinish());
    ASSERT_EQ(h.host.document_identity, "active-document");
    const std::map<int, std::string> first_block = h.host.document_block;
    const size_t runs = h.runs.Count();

    h.host.document_block.clear();
    h.host.lighting_devices = {Device("U-9", 9)};
    h.sync().OnDocumentOpened();
    RunQueued(h);

    EXPECT_EQ(h.runs.Count(), runs) << "nothing runs in the new drawing";
    EXPECT_TRUE(h.host.document_block.empty()) << "the new drawing is given nothing";
    const DocumentSyncConfig loaded = h.Stored();
    EXPECT_FALSE(loaded.enabled);
    EXPECT_FALSE(loaded.loaded_from_document);
    EXPECT_TRUE(loaded.base_url.empty() && loaded.cursor.empty() && loaded.fixture_states.empty());

    h.host.prompt_answer = std::nullopt;
    h.sync().StartSync();
    ASSERT_EQ(h.host.prompts.size(), 1u) << "the connection is asked for";
    EXPECT_EQ(h.runs.Count(), runs);

    // The first drawing, opened again in the same session.
    h.host.document_block = first_block;
    EXPECT_TRUE(h.Stored().enabled);
    EXPECT_EQ(h.Stored().fixture_states.count("U-1"), 1u);
}

// Stop Sync or Reset chosen in a new untitled drawing, which has no
// configuration of its own: the first untitled drawing's settings, filed
// under the identity both answer, are not its own and stay as they were.
// Back in the first drawing, it is still the known, synced one.
TEST(DrawingIdentity, StopOrResetInANewUntitledDrawingLeavesTheFirstOnesSettings) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "Reset" : "Stop Sync");
        Harness h;
        h.host.lighting_devices = {Device("U-1", 1)};
        h.runs.Then([](SyncRunResult& result) { result.config.cursor = "c-1"; });
        ASSERT_TRUE(h.StartAndFinish());
        const std::map<int, std::string> first_block = h.host.document_block;
        const DocumentSyncConfig first = h.Stored();
        ASSERT_TRUE(first.enabled);

        h.host.document_block.clear();
        h.host.lighting_devices = {Device("U-9", 9)};
        h.sync().OnDocumentOpened();
        RunQueued(h);
        if (reset) {
            h.sync().ResetSync();
        } else {
            h.sync().StopSync();
        }

        h.host.document_block = first_block;
        h.host.lighting_devices = {Device("U-1", 1)};
        const DocumentSyncConfig back = h.Stored();
        EXPECT_TRUE(back.enabled);
        EXPECT_FALSE(back.loaded_from_document);
        EXPECT_EQ(back.cursor, first.cursor);
        EXPECT_EQ(back.fixture_states.count("U-1"), 1u);
    }
}

// Save As rig-backup, Start Sync, an applied batch whose acknowledgement
// waits under the backup's binding, then Save As back over rig. Rig's
// settings are older than what the drawing carries: it loads as a copy, and
// its first run after Start Sync delivers the acknowledgement, stored or kept
// in memory (the host refused to store it), also when Stop Sync came first.
TEST(DrawingIdentity, SaveAsBackOverAnEarlierNameDeliversTheWaitingAcknowledgement) {
    for (const auto& [refused, stopped_first] : {std::pair{false, false}, {true, false}, {false, true}}) {
        SCOPED_TRACE(refused ? "kept in memory" : "stored");
        SCOPED_TRACE(stopped_first ? "Stop Sync first" : "");
        Harness h;
        h.host.document_identity = "/shows/rig.vwx";
        ASSERT_TRUE(h.StartAndFinish());

        h.host.document_identity = "/shows/rig-backup.vwx";
        ASSERT_TRUE(h.Stored().loaded_from_document);
        h.host.apply_result.instruction_results = {Outcome("i-1", "U-1", "applied")};
        h.runs.Then(Pulls({Instruction("i-1", "U-1")}));
        if (refused) {
            h.host.write_fault = [](FakeHost::Store, const std::string& key, const std::string&) {
                return key.starts_with("pending_apply_ack");
            };
        }
        h.sync().StartSync();
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
        const std::string backup_key = AckKey(h);
        ASSERT_EQ(h.host.settings.count(backup_key), refused ? 0u : 1u);

        h.host.document_identity = "/shows/rig.vwx";
        const size_t runs = h.runs.Count();
        h.sync().OnIdle();
        if (h.runs.Count() != runs) {
            ASSERT_TRUE(h.WaitForNextResult());
            h.sync().OnIdle();
        }
        EXPECT_FALSE(h.Stored().enabled) << "not run on rig's older settings unchecked";
        EXPECT_TRUE(h.Stored().loaded_from_document);

        if (stopped_first) h.sync().StopSync();
        h.sync().StartSync();
        ASSERT_TRUE(h.WaitForNextResult());
        const std::string delivered = h.runs.Inputs().back().pending_ack_body;
        EXPECT_NE(delivered.find("\"i-1\""), std::string::npos) << delivered;
        h.sync().CollectRunResult();
        EXPECT_TRUE(h.Stored().enabled);
        EXPECT_FALSE(h.Stored().loaded_from_document);
    }
}

// Reset chosen in another drawing, one never set up, while the synced
// drawing's acknowledgement still waits: that acknowledgement is the synced
// drawing's, and its next run delivers it.
TEST(DrawingIdentity, ResetInAnotherDrawingLeavesTheSyncedOnesAcknowledgement) {
    Harness h;
    h.host.document_identity = "/shows/rig.vwx";
    h.host.lighting_devices = {Device("U-1", 1)};
    ASSERT_TRUE(h.StartAndFinish());
    h.host.apply_result.instruction_results = {Outcome("i-1", "U-1", "applied")};
    h.runs.Then(Pulls({Instruction("i-1", "U-1")}));
    ASSERT_TRUE(h.sync().RequestSync("apply_wait"));
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    ASSERT_EQ(h.host.settings.count(AckKey(h)), 1u);
    const std::map<int, std::string> rig_block = h.host.document_block;

    h.host.document_identity = "/shows/other.vwx";
    h.host.document_block.clear();
    h.sync().OnDocumentOpened();
    RunQueued(h);
    h.sync().ResetSync();

    h.host.document_identity = "/shows/rig.vwx";
    h.host.document_block = rig_block;
    ASSERT_TRUE(h.sync().OnDocumentActivated());
    ASSERT_TRUE(h.WaitForNextResult());
    const std::string delivered = h.runs.Inputs().back().pending_ack_body;
    EXPECT_NE(delivered.find("\"i-1\""), std::string::npos) << delivered;
}

// However much one callback does (collect a result, apply its batch, wait
// for a retained fixture, store the acknowledgement and the states, start
// the next run), it asks for the identity and reads the configuration once.
TEST(DrawingIdentity, EachCallbackAsksForTheIdentityOnce) {
    using namespace std::chrono_literals;
    Harness h;
    h.host.lighting_devices = {Device("U-1", 1)};
    int applies = 0;
    h.host.apply_handler = [&](const std::vector<FixturePayload>& batch) {
        ApplyResult apply;
        for (const auto& payload : batch) {
            apply.instruction_results.push_back(
                Outcome(payload.instruction_id, payload.vectorworks_uid, ++applies == 1 ? "pending_geometry" : "applied"));
        }
        return apply;
    };
    h.StoreConfig(testing::CompleteConfig(false));
    h.runs.Then(Pulls({Instruction("i-1", "U-1")}));
    const auto asks = [&](const std::function<void()>& callback) {
        const int before = h.host.identity_requests;
        callback();
        return h.host.identity_requests - before;
    };
    EXPECT_EQ(asks([&] { h.sync().StartSync(); }), 1);
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(asks([&] { h.sync().OnIdle(); }), 1) << "collects, applies, parks";
    ASSERT_TRUE(h.sync().CurrentPendingApply().has_value());
    h.clock.Advance(150ms);
    EXPECT_EQ(asks([&] { h.sync().OnIdle(); }), 1) << "re-checks, stores, starts the next run";
    EXPECT_EQ(applies, 2);
    ASSERT_FALSE(h.sync().CurrentPendingApply().has_value());
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(asks([&] { h.sync().OnIdle(); }), 1) << "collects and stores";
    EXPECT_EQ(asks([&] { h.sync().StopSync(); }), 1);
    EXPECT_EQ(asks([&] { h.sync().ResetSync(); }), 1);
}

}  // namespace
}  // namespace RGSync
