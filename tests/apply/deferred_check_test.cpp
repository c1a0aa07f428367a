#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "apply/field_writes.h"
#include "apply/fixture_creation.h"
#include "apply/field_readback.h"
#include "apply_test_fixture.h"
#include "sync/parked_apply.h"

namespace RGSync::testing {
namespace {

bool FoundHeldWhenWritten(const InstructionApplyResult& result, const std::string& field) {
    const std::vector<std::string>& held = result.controller.fields_held_when_written;
    return std::find(held.begin(), held.end(), field) != held.end();
}

// The re-check of a creation runs after the rest of its batch and after what
// the user did meanwhile. A value found changed then is judged by whether
// something could have written it since the creation did.
class DeferredCheckTest : public ApplyTest {
public:
    static constexpr const char* kDevice = "6F1C2A10-0001-4000-8000-000000000001";

    void SetUp() override {
        sim.AddSymbolDefinition("Spot", {VWSdk::BoundingCube{{-1, -1, 0}, {1, 1, 2}}});
        device = AddDevice(kDevice, DeviceOptions().Identity("rb-fx-0001").Set("Channel", "101").At(3, 4));
    }

    // c1 of the batch: a creation of the identity that the device already
    // carries, so it is repaired in place.
    static FixturePayload CreateC1(StringMap values) {
        FixturePayload payload = Update("U-planned", std::move(values), "rb-fx-0001");
        payload.instruction_id = "c1";
        payload.operation = "create_object";
        for (const auto& [key, field] : payload.canonical_field_mapping) {
            if (const auto value = payload.values.find(field); value != payload.values.end())
                payload.canonical_values[key] = value->second;
        }
        return payload;
    }
    static FixturePayload Recheck(FixturePayload payload, const InstructionApplyResult& first) {
        payload.creation_recheck = true;
        payload.vectorworks_uid = first.created_vectorworks_uid;
        return payload;
    }

    VWSdk::ObjectHandle device{};
};

TEST_F(DeferredCheckTest, ALaterWriteOfTheSameFieldSupersedesTheCreationsValue) {
    const FixturePayload c1 = CreateC1({{"Channel", "150"}, {"Rotation", "22.5"}});
    FixturePayload u2 = Update(kDevice, {{"Channel", "151"}});
    u2.instruction_id = "u2";
    const ApplyResult batch = Apply({c1, u2});
    ASSERT_EQ(batch.instruction_results.size(), 2u);
    const InstructionApplyResult& first = batch.instruction_results[0];
    ASSERT_EQ(WireText(first.status), "pending_geometry");
    EXPECT_EQ(first.created_vectorworks_uid, kDevice);
    EXPECT_EQ(WireText(batch.instruction_results[1].status), "applied");
    EXPECT_EQ(Param(device, "Channel"), "151");

    struct Case {
        const char* name;
        std::vector<std::string> overwritten;
        const char* status;
        const char* channel_status;
    };
    const Case cases[] = {
        // u2 wrote Channel after c1 did: c1's write held and was replaced.
        {"a later write of the field", {"Channel"}, "applied", "applied"},
        // Something wrote another field: Channel's change is unexplained.
        {"a later write of another field", {"Purpose"}, "error", "not_retained"},
        {"nothing wrote it", {}, "error", "not_retained"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixturePayload recheck = Recheck(c1, first);
        recheck.recheck_overwritten_fields = c.overwritten;
        const InstructionApplyResult again = Apply({recheck}).instruction_results.at(0);
        EXPECT_EQ(WireText(again.status), c.status) << again.message;
        const FieldApplyResult& channel = FieldOf(again, "Channel");
        EXPECT_EQ(WireText(channel.status), c.channel_status);
        EXPECT_EQ(channel.value, "150");
        EXPECT_EQ(channel.observed_value, "151");
        if (std::string(c.status) == "applied") {
            EXPECT_TRUE(again.creation_verified);
            EXPECT_EQ(channel.message, kSupersededFieldMessage);
            EXPECT_EQ(WireText(FieldOf(again, "Rotation").status), "already_current");
        } else {
            EXPECT_EQ(again.message, kCreationReadbackFailedMessage);
        }
        EXPECT_EQ(Param(device, "Channel"), "151") << "a re-check writes nothing";
    }
}

// The device was turned after the creation wrote its rotation: the geometry
// found changed is superseded too, when the controller names the rotation as
// written since, and not retained otherwise.
TEST_F(DeferredCheckTest, AnEditedRotationIsSupersededOnlyWhenAnEditMayExplainIt) {
    const FixturePayload c1 = CreateC1({{"Channel", "150"}, {"Rotation", "22.5"}});
    const InstructionApplyResult first = Apply({c1}).instruction_results.at(0);
    ASSERT_EQ(WireText(first.status), "pending_geometry");
    // The user turns it to 40 degrees about its insertion point.
    VWSdk::TransformMatrix matrix = sim.Objects().GetEntityMatrix(device);
    const double radians = 40.0 * std::numbers::pi / 180.0;
    matrix.x_axis = {std::cos(radians), std::sin(radians), 0.0};
    matrix.y_axis = {-std::sin(radians), std::cos(radians), 0.0};
    sim.Objects().SetEntityMatrix(device, matrix);

    for (const bool edited : {true, false}) {
        SCOPED_TRACE(edited ? "an edit was reported" : "no edit reported");
        FixturePayload recheck = Recheck(c1, first);
        if (edited) recheck.recheck_overwritten_fields = {"Channel", "Rotation"};
        const InstructionApplyResult again = Apply({recheck}).instruction_results.at(0);
        EXPECT_EQ(WireText(again.status), edited ? "applied" : "error") << again.message;
        EXPECT_EQ(WireText(FieldOf(again, "Rotation").status), edited ? "applied" : "error");
        EXPECT_EQ(FieldOf(again, "Rotation").observed_value, "40");
        EXPECT_EQ(WireText(FieldOf(again, "Channel").status), "already_current") << "Channel kept the value written";
    }
}

// The first pass reads back what it wrote before anything else can write
// it: the host held it, or (a write accepted and not kept) it did not. Only
// a field it held can later be taken as replaced by the user's edit.
TEST_F(DeferredCheckTest, TheFirstPassMarksWhatTheHostHeldRightAfterItsWrites) {
    sim.Faults().field_faults.push_back({VWSim::FieldFaultKind::IgnoreWrite, "Purpose", device, {}, {}});
    const FixturePayload c1 = CreateC1({{"Channel", "150"}, {"Purpose", "Wash"}, {"Rotation", "22.5"}});
    const InstructionApplyResult first = Apply({c1}).instruction_results.at(0);
    ASSERT_EQ(WireText(first.status), "pending_geometry");
    EXPECT_TRUE(FoundHeldWhenWritten(first, "Channel"));
    EXPECT_TRUE(FoundHeldWhenWritten(first, "Rotation"));
    EXPECT_FALSE(FoundHeldWhenWritten(first, "Purpose")) << "the host dropped the write";
    EXPECT_EQ(WireText(FieldOf(first, "Purpose").status), "applied") << "judged by the re-check, not now";
}

// The host accepts every write of Channel and keeps 101. The creation's
// write was not held right after it was made, so the later update of the
// same field (not held either) explains nothing: the re-check the
// controller builds from the first pass leaves Channel not retained, and
// the creation is not acknowledged as applied.
TEST_F(DeferredCheckTest, AFieldTheHostNeverHeldIsNotExcusedByALaterWrite) {
    sim.Faults().field_faults.push_back({VWSim::FieldFaultKind::IgnoreWrite, "Channel", device, {}, {}});
    const FixturePayload c1 = CreateC1({{"Channel", "150"}, {"Rotation", "22.5"}});
    FixturePayload u2 = Update(kDevice, {{"Channel", "151"}});
    u2.instruction_id = "u2";
    const ApplyResult first_pass = Apply({c1, u2});
    ASSERT_EQ(first_pass.instruction_results.size(), 2u);
    ASSERT_EQ(WireText(first_pass.instruction_results[0].status), "pending_geometry");
    EXPECT_FALSE(FoundHeldWhenWritten(first_pass.instruction_results[0], "Channel"));
    EXPECT_EQ(WireText(FieldOf(first_pass.instruction_results[1], "Channel").status), "not_retained");

    const HeldWhenWritten held = FieldsHeldWhenWritten(first_pass);
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "an edit was reported since" : "no edit since");
        const std::vector<FixturePayload> recheck = BuildCreationRechecks(
            {c1, u2}, first_pass, FieldsWrittenLaterInBatch(first_pass), edited ? &held : nullptr);
        ASSERT_EQ(recheck.size(), 1u);
        const InstructionApplyResult again = Apply(recheck).instruction_results.at(0);
        EXPECT_EQ(WireText(again.status), "error") << again.message;
        EXPECT_FALSE(again.creation_verified);
        EXPECT_EQ(WireText(FieldOf(again, "Channel").status), "not_retained");
        EXPECT_EQ(FieldOf(again, "Channel").observed_value, "101");
    }
}

// A field the device does not have is reported missing by the first pass,
// and stays missing in the re-check, whatever may have been edited since.
TEST_F(DeferredCheckTest, AMissingFieldStaysMissingInTheRecheck) {
    const FixturePayload c1 = CreateC1({{"Channel", "150"}, {"Gel Frame", "G1"}});
    const InstructionApplyResult first = Apply({c1}).instruction_results.at(0);
    ASSERT_EQ(WireText(first.status), "pending_geometry");
    ASSERT_EQ(WireText(FieldOf(first, "Gel Frame").status), "field_missing");

    FixturePayload recheck = Recheck(c1, first);
    recheck.recheck_missing_fields = {{"Gel Frame", FieldOf(first, "Gel Frame").message}};
    recheck.recheck_overwritten_fields = {"Channel", "Gel Frame"};
    const InstructionApplyResult again = Apply({recheck}).instruction_results.at(0);
    EXPECT_EQ(WireText(again.status), "error");
    EXPECT_EQ(again.message, kCreationReadbackFailedMessage);
    EXPECT_EQ(WireText(FieldOf(again, "Gel Frame").status), "field_missing");
    EXPECT_EQ(FieldOf(again, "Gel Frame").message, kFieldNotSetMessage);
    EXPECT_EQ(WireText(FieldOf(again, "Channel").status), "already_current");
}

}  // namespace
}  // namespace RGSync::testing

namespace RGSync::testing {
namespace {

// The host dropped the creation's write of Channel (it kept 101) and held
// the later update's 151. The host is slow to regenerate the device, so the
// first re-check still waits for its geometry. The rule the first pass
// established stands for every re-check, not only the first: the creation's
// Channel was never held, the later write does not excuse it, and the
// creation is not acknowledged as applied.
TEST_F(DeferredCheckTest, AFieldNeverHeldStaysUnexcusedWhenTheFirstRecheckStillWaits) {
    sim.Faults().geometry_delay_ticks = 1;
    sim.Faults().field_faults.push_back({VWSim::FieldFaultKind::IgnoreWrite, "Channel", device, {}, {}});
    const FixturePayload c1 = CreateC1({{"Channel", "150"}, {"Rotation", "22.5"}});
    const InstructionApplyResult first = Apply({c1}).instruction_results.at(0);
    ASSERT_EQ(WireText(first.status), "pending_geometry");
    ASSERT_FALSE(FoundHeldWhenWritten(first, "Channel"));
    sim.Faults().field_faults.clear();
    FixturePayload u2 = Update(kDevice, {{"Channel", "151"}});
    u2.instruction_id = "u2";
    const InstructionApplyResult update = Apply({u2}).instruction_results.at(0);
    ASSERT_EQ(WireText(FieldOf(update, "Channel").status), "applied");

    SyncRunResult run;
    run.apply_batch = {c1, u2};
    ApplyResult first_pass;
    first_pass.instruction_results = {first, update};
    const ParkedApply::Clock::time_point now{};
    std::optional<ParkedApply> parked = ParkedApply::Park(run, first_pass, now, 0);
    ASSERT_TRUE(parked);

    std::vector<FixturePayload> recheck = parked->Rechecks(0);
    ASSERT_EQ(recheck.size(), 1u);
    EXPECT_TRUE(recheck[0].recheck_overwritten_fields.empty());
    const ApplyResult waiting = Apply(recheck);
    ASSERT_EQ(WireText(waiting.instruction_results.at(0).status), "pending_geometry") << "not regenerated yet";
    parked->Judge(waiting, now);
    ASSERT_FALSE(parked->Complete());

    sim.Idle();
    recheck = parked->Rechecks(0);
    ASSERT_EQ(recheck.size(), 1u);
    EXPECT_TRUE(recheck[0].recheck_overwritten_fields.empty()) << "Channel was never held";
    parked->Judge(Apply(recheck), now);
    ASSERT_TRUE(parked->Complete());
    const InstructionApplyResult done = parked->Apply().instruction_results.at(0);
    EXPECT_EQ(WireText(done.status), "error") << done.message;
    EXPECT_FALSE(done.creation_verified);
    EXPECT_EQ(WireText(FieldOf(done, "Channel").status), "not_retained");
}

}  // namespace
}  // namespace RGSync::testing
