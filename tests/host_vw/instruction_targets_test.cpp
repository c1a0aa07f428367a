// The targets of apply instructions read again through the adapter: they
// compare with what a reading of the drawing found (the same object, the
// same field hash) until the user changes the device or which object stands
// for its UUID, and whatever the host will not tell is Unknown.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace RGSyncTest {
namespace {

using RGSync::FixturePayload;
using RGSync::StringMap;
using RGSync::TargetReading;
using Found = RGSync::TargetReading::Found;

const StringMap kMapping{{"channel", "Channel"}, {"purpose", "Purpose"}, {"x_coordinate", "X Location"}};

VWSim::LightingDeviceSpec Device(const std::string& uuid, const std::string& identity = "") {
    VWSim::LightingDeviceSpec spec;
    spec.uuid = uuid;
    spec.placement = {10.0, 20.0, 0.0, 0.0};
    spec.parameters = {{"Channel", "101"}, {"Purpose", "Front"}};
    if (!identity.empty()) spec.records.push_back({"__Rigbinder Fixture Identity", {{"Fixture Sync ID", identity}}});
    return spec;
}

FixturePayload Update(const std::string& uuid) {
    FixturePayload payload;
    payload.instruction_id = "i-" + uuid;
    payload.vectorworks_uid = uuid;
    payload.operation = "update_fields";
    return payload;
}

FixturePayload Creation(const std::string& uuid, const std::string& identity) {
    FixturePayload payload = Update(uuid);
    payload.operation = "create_object";
    payload.rigbinder_fixture_id = identity;
    return payload;
}

class InstructionTargetsTest : public AdapterTest {
protected:
    // The drawing as a run's reading finds it, with the field hashes the
    // worker gives it.
    std::vector<FixturePayload> Reading() {
        auto extraction = adapter.BeginLightingDeviceExtraction(kMapping, nullptr);
        while (!extraction->ReadSlice(std::chrono::hours{1})) {
        }
        std::vector<FixturePayload> payloads = extraction->TakePayloads();
        for (FixturePayload& payload : payloads) payload.field_hash = RGSync::ComputeFieldHash(payload);
        return payloads;
    }
    TargetReading Now(const FixturePayload& payload) {
        return adapter.ReadInstructionTargets({payload}, kMapping).front();
    }
};

TEST_F(InstructionTargetsTest, ATargetReadsAsTheReadingFoundItUntilTheUserChangesIt) {
    const VWSdk::ObjectHandle device = sim.AddLightingDevice(Device("U-1", "RF-1"));
    const VWSdk::ObjectHandle other_layer = sim.AddDesignLayer("Truss");
    const std::vector<FixturePayload> reading = Reading();
    ASSERT_EQ(reading.size(), 1u);
    const FixturePayload& read = reading.front();
    EXPECT_EQ(read.read_from_object, device.Value());

    const auto expect_as_read = [&](const char* what) {
        const TargetReading target = Now(Update("U-1"));
        EXPECT_EQ(target.found, Found::Present) << what;
        EXPECT_EQ(target.object, read.read_from_object) << what;
        EXPECT_EQ(target.identity, "RF-1") << what;
        EXPECT_EQ(target.field_hash, read.field_hash) << what;
    };
    expect_as_read("untouched");
    // Moved onto another layer: the same object with the same fields.
    sim.MoveObjectTo(device, other_layer);
    expect_as_read("moved across layers");

    sim.Records().WriteParameter(device, "Purpose", "Back");
    EXPECT_NE(Now(Update("U-1")).field_hash, read.field_hash) << "a field edited";
    sim.Records().WriteParameter(device, "Purpose", "Front");
    expect_as_read("the edit undone by hand");

    VWSdk::TransformMatrix moved = sim.Objects().GetEntityMatrix(device);
    moved.offset.x = 55.0;
    sim.Objects().SetEntityMatrix(device, moved);
    EXPECT_NE(Now(Update("U-1")).field_hash, read.field_hash) << "moved";
}

TEST_F(InstructionTargetsTest, AnotherObjectForTheUuidIsAnotherTarget) {
    const VWSdk::ObjectHandle device = sim.AddLightingDevice(Device("U-1"));
    const FixturePayload read = Reading().front();
    sim.DeleteUndoably(device);
    EXPECT_EQ(Now(Update("U-1")).found, Found::Absent);
    sim.UndoDeletion();
    EXPECT_EQ(Now(Update("U-1")).object, read.read_from_object) << "the undo brings the same object back";

    // A pasted copy shares the UUID, fields and place: while the original
    // stands it is the target; once the original is deleted the copy is,
    // and it is not the object the reading read.
    const VWSdk::ObjectHandle copy = sim.PasteCopy(device);
    EXPECT_EQ(Now(Update("U-1")).object, read.read_from_object);
    sim.DeleteUndoably(device);
    const TargetReading after_deletion = Now(Update("U-1"));
    EXPECT_EQ(after_deletion.found, Found::Present);
    EXPECT_EQ(after_deletion.object, copy.Value());
    EXPECT_EQ(after_deletion.field_hash, read.field_hash);
}

TEST_F(InstructionTargetsTest, ACreationsTargetIsTheDeviceItsIdentityResolvesTo) {
    const VWSdk::ObjectHandle reused = sim.AddLightingDevice(Device("U-1", "RF-1"));
    sim.AddLightingDevice(Device("U-2", "RF-2"));
    sim.AddLightingDevice(Device("U-3", "RF-2"));
    const std::vector<TargetReading> targets = adapter.ReadInstructionTargets(
        {Creation("U-planned", "RF-1"), Creation("U-new", "RF-new"), Creation("U-new", "RF-2"),
         Creation("U-new", "")},
        kMapping);
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0].found, Found::Present);
    EXPECT_EQ(targets[0].object, reused.Value());
    EXPECT_EQ(targets[1].found, Found::Absent) << "a new device";
    EXPECT_EQ(targets[2].found, Found::Unknown) << "two devices carry the identity";
    EXPECT_EQ(targets[3].found, Found::Unknown) << "no identity to resolve";
}

TEST_F(InstructionTargetsTest, WhatTheHostRefusesToTellIsUnknownNeverAbsent) {
    const VWSdk::ObjectHandle refused = sim.AddLightingDevice(Device("U-1"));
    sim.AddLightingDevice(Device("U-2"));
    sim.Faults().field_faults.push_back(
        {VWSim::FieldFaultKind::ThrowOnRead, "Purpose", refused, VWSim::FieldStore::Any, ""});
    const std::vector<TargetReading> targets = adapter.ReadInstructionTargets({Update("U-1"), Update("U-2")}, kMapping);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].found, Found::Unknown);
    EXPECT_EQ(targets[1].found, Found::Present) << "a refusal costs its own target only";

    VWSdk::ScopedCurrentHost none(nullptr);
    EXPECT_EQ(adapter.ReadInstructionTargets({Update("U-1")}, kMapping).front().found, Found::Unknown);
}

}  // namespace
}  // namespace RGSyncTest
