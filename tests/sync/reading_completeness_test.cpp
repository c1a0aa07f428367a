// A run reports a device gone only when its reading made sure of it: the
// devices the service is known to hold are looked for when the reading did
// not meet them, and a reading that could not look for them is checked and,
// if need be, made again.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "state/fixture_states.h"
#include "state/setting_keys.h"
#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::Harness;

// The UUIDs the last extraction was to look for (empty: none).
UidSet LookedFor(const Harness& h) {
    UidSet uuids;
    if (const ExpectedDeviceUuids& expected = h.host.extractions.back().expected)
        for (const std::string_view uuid : *expected) uuids.emplace(uuid);
    return uuids;
}

UidSet SentUuids(const SyncRunInput& input) {
    UidSet uuids;
    for (const FixturePayload& payload : input.payloads) uuids.insert(payload.vectorworks_uid);
    return uuids;
}

// Starts sync over a drawing of u-1, then runs `trigger`, whose apply
// creates u-new.
void StartAndApplyACreationOfUNew(Harness& h, const std::string& trigger) {
    h.host.lighting_devices = {testing::Device("u-1", 1)};
    ASSERT_TRUE(h.StartAndFinish());
    InstructionApplyResult created = testing::Outcome("c-1", "", "applied");
    created.created_vectorworks_uid = "u-new";
    h.host.apply_result.instruction_results = {created};
    h.runs.Then([](SyncRunResult& result) {
        result.handshake.session_id = "s-1";
        result.instructions = {testing::Instruction("c-1", "", "create_object")};
        result.apply_batch = BuildApplyBatch(result.instructions, result.config.vw_field_mapping);
    });
    ASSERT_TRUE(h.sync().RequestSync(trigger));
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    ASSERT_EQ(h.host.apply_calls.size(), 1u);
}

// The first reading of a stored table that the controller does not hold yet
// (here: one replaced underneath) walks without knowing its devices. When a
// device of that table is not among what it read (moved behind the walk),
// nothing is sent and no failure is shown: the run is made again at once,
// and that reading looks for the table's devices.
TEST(ReadingCompleteness, AReadingThatMissedAStoredDeviceIsMadeAgainLookingForIt) {
    Harness h;
    h.host.lighting_devices = {testing::Device("u-1", 1), testing::Device("u-2", 2)};
    ASSERT_TRUE(h.StartAndFinish());
    const size_t runs_before = h.runs.Count();
    FixtureStateTable other = h.Stored().fixture_states;
    other["u-2"].field_hash = "Channel=2;Purpose=Spot;";
    h.host.settings[MakeDocumentSettingKey(h.host.document_identity, "fixture_states")] = FormatFixtureStates(other);

    const std::vector<FixturePayload> drawing = h.host.lighting_devices;
    h.host.lighting_devices = {drawing[0]};  // u-2 lies behind the walk
    ASSERT_TRUE(h.sync().RequestSync("timer"));
    EXPECT_TRUE(LookedFor(h).empty());
    ASSERT_TRUE(h.WaitForNextResult());
    h.host.lighting_devices = drawing;
    h.sync().CollectRunResult();
    EXPECT_EQ(h.runs.Count(), runs_before) << "nothing reached the service";
    EXPECT_TRUE(h.Messages().empty() || h.Messages().back().find("Rigbinder Sync:") == std::string::npos);
    EXPECT_EQ(h.sync().Schedule().consecutive_failures, 0);

    h.host.lighting_devices = {drawing[0]};  // behind the walk again: looked for
    h.sync().OnIdle();
    EXPECT_EQ(LookedFor(h), (UidSet{"u-1", "u-2"}));
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    ASSERT_EQ(h.runs.Count(), runs_before + 1);
    EXPECT_FALSE(h.runs.Inputs().back().check_reading_against_stored);
}

// A device an apply created (or changed) is held by the show before any
// stored table holds it: every reading looks for it until a baseline
// recorded from a reading that looked for it holds it. A drawing change
// during the slices of a reading is passed on to the reading.
TEST(ReadingCompleteness, DevicesAnApplyTouchedAreLookedForUntilABaselineHoldsThem) {
    Harness h;
    ASSERT_NO_FATAL_FAILURE(StartAndApplyACreationOfUNew(h, "manual"));

    h.host.devices_per_slice = 1;
    h.host.lighting_devices.push_back(testing::Device("u-new", 9));
    ASSERT_TRUE(h.sync().RequestSync("timer"));
    EXPECT_EQ(LookedFor(h), (UidSet{"u-1", "u-new"}));
    h.sync().OnDrawingEdited("vw_edit");
    EXPECT_EQ(h.host.drawing_changes_noted, 1);
    while (h.sync().RunBeingPrepared()) h.sync().OnIdle();
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    EXPECT_EQ(SentUuids(h.runs.Inputs().back()), (UidSet{"u-1", "u-new"}));

    // That run was overtaken by the edit and recorded nothing: u-new is
    // still looked for, and the next run records it. Deleted by the user
    // then, it is looked for as a device of the stored table until a table
    // without it is stored, and then no longer.
    auto run = [&] {
        ASSERT_TRUE(h.sync().RequestSync("timer"));
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
    };
    h.host.devices_per_slice = 0;
    run();
    EXPECT_EQ(LookedFor(h), (UidSet{"u-1", "u-new"}));
    EXPECT_TRUE(h.Stored().fixture_states.contains("u-new"));
    h.host.lighting_devices.pop_back();
    run();
    EXPECT_EQ(LookedFor(h), (UidSet{"u-1", "u-new"}));
    run();
    EXPECT_EQ(LookedFor(h), (UidSet{"u-1"}));
}

// Many creations: 3,000 applied by a run that does not observe, then 2,000
// more by the observing run that looked for the first 3,000. That reading
// settles the 3,000 it looked for and no other: every one of the 2,000 it
// could not have read is looked for by the next reading.
TEST(ReadingCompleteness, CreationsAppliedAfterAReadingAreLookedForHoweverMany) {
    Harness h;
    h.host.lighting_devices = {testing::Device("u-1", 1)};
    ASSERT_TRUE(h.StartAndFinish());
    auto create = [&](const std::string& prefix, int count, const char* trigger) {
        std::vector<ApplyInstruction> instructions;
        h.host.apply_result.instruction_results.clear();
        for (int i = 0; i < count; ++i) {
            const std::string id = prefix + std::to_string(i);
            instructions.push_back(testing::Instruction("c-" + id, "", "create_object"));
            InstructionApplyResult created = testing::Outcome("c-" + id, "", "applied");
            created.created_vectorworks_uid = "u-" + id;
            h.host.apply_result.instruction_results.push_back(created);
        }
        h.runs.Then([instructions](SyncRunResult& result) {
            result.handshake.session_id = "s-1";
            result.instructions = instructions;
            result.apply_batch = BuildApplyBatch(result.instructions, result.config.vw_field_mapping);
        });
        ASSERT_TRUE(h.sync().RequestSync(trigger));
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
    };
    create("a", 3000, "apply_wait");
    create("b", 2000, "timer");
    ASSERT_EQ(h.host.apply_calls.size(), 2u);

    ASSERT_TRUE(h.sync().RequestSync("timer"));
    const UidSet looked_for = LookedFor(h);
    size_t missing = 0;
    for (int i = 0; i < 2000; ++i) missing += looked_for.contains("u-b" + std::to_string(i)) ? 0u : 1u;
    EXPECT_EQ(missing, 0u);
    EXPECT_FALSE(looked_for.contains("u-a0")) << "looked for and not found by the reading before";
}

// The show deleted u-2, the drawing deleted it, and a pasted copy still
// carries u-2 with the same values: the show dropped the fixture, so the
// copy is reported to it afresh (a reading follows at once), though nothing
// differs from its stored state; once a baseline is recorded from such a
// reading, u-2 is an ordinary device again.
TEST(ReadingCompleteness, ADeviceLeftWithTheUuidOfAnAppliedDeletionIsReportedAfresh) {
    Harness h;
    h.host.lighting_devices = {testing::Device("u-1", 1), testing::Device("u-2", 2)};
    ASSERT_TRUE(h.StartAndFinish());
    InstructionApplyResult deleted = testing::Outcome("d-1", "u-2", "applied");
    deleted.controller.device_remains = true;
    h.host.apply_result.instruction_results = {deleted};
    h.runs.Then([](SyncRunResult& result) {
        result.handshake.session_id = "s-1";
        result.instructions = {testing::Instruction("d-1", "u-2", "delete_object")};
        result.apply_batch = BuildApplyBatch(result.instructions, result.config.vw_field_mapping);
    });
    ASSERT_TRUE(h.sync().RequestSync("apply_wait"));
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();
    ASSERT_EQ(h.host.apply_calls.size(), 1u);
    EXPECT_TRUE(h.sync().Schedule().local_edits_pending) << "a reading follows the deletion";

    auto run = [&](const char* trigger) {
        ASSERT_TRUE(h.sync().RequestSync(trigger));
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
    };
    run("vw_edit");
    EXPECT_EQ(h.runs.Inputs().back().locally_changed_uids, UidSet{"u-2"});
    run("vw_edit");
    EXPECT_TRUE(h.runs.Inputs().back().locally_changed_uids.empty());
}

}  // namespace
}  // namespace RGSync

namespace RGSync {
namespace {

// Rig's run that does not observe creates u-new; before rig observes again
// the user syncs another drawing, whose baseline holds none of rig's
// devices. Back in rig, with u-new behind the walk, the reading still looks
// for it: no baseline of rig holds it yet. Saved under another name instead
// and synced again, rig's first reading looks for it too.
void ExpectCreatedDeviceLookedForAfterwards(bool save_as) {
    Harness h;
    h.host.document_identity = "/shows/rig.vwx";
    ASSERT_NO_FATAL_FAILURE(StartAndApplyACreationOfUNew(h, "apply_wait"));
    ASSERT_FALSE(h.runs.Inputs().back().observe);
    h.host.apply_result.instruction_results.clear();
    const std::map<int, std::string> rig_block = h.host.document_block;

    if (save_as) {
        // Saved under another name, the drawing holds u-new all the same.
        h.host.document_identity = "/shows/rig-2.vwx";
        h.sync().OnDocumentSaved();
        ASSERT_TRUE(h.Stored().loaded_from_document);
        h.sync().StartSync();
        ASSERT_TRUE(h.WaitForNextResult());
        EXPECT_TRUE(LookedFor(h).contains("u-new"));
        return;
    }

    h.host.document_identity = "/shows/other.vwx";
    h.host.document_block.clear();
    h.host.lighting_devices = {testing::Device("o-1", 1)};
    h.sync().OnDocumentOpened();
    ASSERT_TRUE(h.StartAndFinish());
    ASSERT_TRUE(h.runs.Inputs().back().observe);

    h.host.document_identity = "/shows/rig.vwx";
    h.host.document_block = rig_block;
    h.host.lighting_devices = {testing::Device("u-1", 1)};  // u-new lies behind the walk
    const size_t extractions_before = h.host.extractions.size();
    size_t runs_seen = h.runs.Count();
    h.sync().OnDocumentActivated();
    for (int tick = 0; tick < 4 && h.host.extractions.size() == extractions_before; ++tick) {
        if (h.sync().RunInProgress() || h.runs.Count() != runs_seen) {
            ASSERT_TRUE(h.WaitForNextResult());
        }
        runs_seen = h.runs.Count();
        h.sync().OnIdle();
    }
    ASSERT_GT(h.host.extractions.size(), extractions_before);
    EXPECT_TRUE(LookedFor(h).contains("u-new"));
}

TEST(ReadingCompleteness, AnotherDrawingsBaselineDoesNotSettleWhatAnApplyDidHere) {
    ExpectCreatedDeviceLookedForAfterwards(false);
}

TEST(ReadingCompleteness, ADrawingSavedUnderAnotherNameLooksForWhatAnApplyDidBefore) {
    ExpectCreatedDeviceLookedForAfterwards(true);
}

}  // namespace
}  // namespace RGSync
