/*
 * Checks that the faults a test can switch on in the simulator act where they are aimed and
 * nowhere else. ThreeStores provides two equal devices, one to exercise and one for comparison,
 * with Read and Write going through a chosen store. The table tests inject a fault, exercise the
 * simulator and compare with the expected outcome; several then clear the fault to see what was
 * really kept. Others cover UUID queries, refused commits, ignored placement and refusals by the
 * host, and several also check that no component reference is left behind.
 */
#include <gtest/gtest.h>

#include "sdk/host.h"
#include "sim/sim_vectorworks.h"
#include "sim_test_support.h"

namespace VWSim {
namespace {

using VWSdk::AcquireComponent;
using VWSdk::HostError;
using VWSdk::ILightingDeviceData;
using VWSdk::kDeviceFieldCell;
using VWSdk::kDeviceFieldMode;
using VWSdk::ObjectHandle;

// A Lighting Device whose field "Channel" reads "12" in all three stores.
struct ThreeStores {
    SimVectorworks sim;
    ObjectHandle device;
    ObjectHandle other;
    // Both devices come from one spec, so a fault aimed at one can be told apart from a fault that
    // reaches both. "Channel" stays first among the parameters because a later test reads it by
    // index 0.
    ThreeStores() {
        LightingDeviceSpec spec;
        spec.parameters = {{"Channel", "12"}, {"Purpose", "Key"}};
        spec.device_data = SimFields{{"Channel", "12"}};
        spec.records = {{"Fixture Ident", {{"Channel", "12"}}}};
        device = sim.AddLightingDevice(spec);
        other = sim.AddLightingDevice(spec);
    }

    // The component is released when the case's scope ends, also when GetFieldValue throws, which
    // the reference count check in the table test depends on.
    std::string Read(FieldStore store) {
        switch (store) {
            case FieldStore::DeviceData: {
                auto data = AcquireComponent<ILightingDeviceData>(sim);
                // A different exception type from HostError, so a broken setup cannot pass for the
                // injected fault in EXPECT_THROW(..., HostError).
                if (!data->Attach(device)) throw std::logic_error("no device data");
                return data->GetFieldValue("Channel", kDeviceFieldCell, kDeviceFieldMode);
            }
            case FieldStore::Record:
                return sim.Records().ReadRecordField(
                    sim.Records().FindAttachedRecord(device, "Fixture Ident"), "Channel");
            // Takes FieldStore::Parameter, and FieldStore::Any as well, which does not name a
            // store to read from.
            default:
                return sim.Records().ReadParameter(device, "Channel");
        }
    }

    // For device data one write is SetFieldValue followed by Commit, so a caller expecting an
    // exception accepts it from either step.
    void Write(FieldStore store, const std::string& value) {
        switch (store) {
            case FieldStore::DeviceData: {
                auto data = AcquireComponent<ILightingDeviceData>(sim);
                if (!data->Attach(device)) throw std::logic_error("no device data");
                data->SetFieldValue("Channel", value, kDeviceFieldCell, kDeviceFieldMode);
                // An ignored write must still report a successful commit: the table expects no
                // exception there, although the old value remains. A refused commit is a separate
                // fault.
                if (!data->Commit()) throw std::logic_error("commit refused");
                return;
            }
            case FieldStore::Record:
                sim.Records().WriteRecordField(sim.Records().FindAttachedRecord(device, "Fixture Ident"),
                                               "Channel", value);
                return;
            default:
                sim.Records().WriteParameter(device, "Channel", value);
        }
    }
};

// Each row aims a fault at a store, field and object, then reads and writes "Channel" of the first
// device through the exercised store. In the row "parameter write kept changed", reading gives
// "12", writing "99" raises nothing, and afterwards "99.000" is found.
TEST(SimFaults, FieldFaultsActOnTheirStoreFieldAndObject) {
    enum Target { kThisDevice, kOtherDevice };
    struct Case {
        const char* name;
        FieldFaultKind kind;
        FieldStore fault_store;
        // An empty name matches whichever field is accessed, as FieldStore::Any does for stores.
        const char* fault_field;
        Target target;
        // May differ from fault_store; that is how a row shows that a fault leaves the other
        // stores alone.
        FieldStore exercised;
        bool read_throws;
        bool write_throws;
        const char* kept;  // value read (faults off) after writing "99"
    };
    // Rows with a read fault still expect "99" at the end, since the write goes through. The row
    // "another store is untouched" matters because a parameter and the device data field of the
    // same name share one value: the fault is matched by the store written through, not by the
    // value reached.
    const Case cases[] = {
        {"parameter write throws", FieldFaultKind::ThrowOnWrite, FieldStore::Parameter, "Channel",
         kThisDevice, FieldStore::Parameter, false, true, "12"},
        {"parameter write ignored", FieldFaultKind::IgnoreWrite, FieldStore::Parameter, "Channel",
         kThisDevice, FieldStore::Parameter, false, false, "12"},
        {"parameter write kept changed", FieldFaultKind::StoreOtherValue, FieldStore::Parameter, "Channel",
         kThisDevice, FieldStore::Parameter, false, false, "99.000"},
        {"parameter read throws", FieldFaultKind::ThrowOnRead, FieldStore::Parameter, "Channel", kThisDevice,
         FieldStore::Parameter, true, false, "99"},
        {"any store, any field", FieldFaultKind::ThrowOnRead, FieldStore::Any, "", kThisDevice,
         FieldStore::Record, true, false, "99"},
        {"another field is untouched", FieldFaultKind::ThrowOnWrite, FieldStore::Any, "Purpose", kThisDevice,
         FieldStore::Parameter, false, false, "99"},
        {"another object is untouched", FieldFaultKind::ThrowOnWrite, FieldStore::Any, "Channel",
         kOtherDevice, FieldStore::Parameter, false, false, "99"},
        {"another store is untouched", FieldFaultKind::IgnoreWrite, FieldStore::Parameter, "Channel",
         kThisDevice, FieldStore::DeviceData, false, false, "99"},
        {"device data write throws", FieldFaultKind::ThrowOnWrite, FieldStore::DeviceData, "Channel",
         kThisDevice, FieldStore::DeviceData, false, true, "12"},
        {"device data commit keeps old value", FieldFaultKind::IgnoreWrite, FieldStore::DeviceData, "Channel",
         kThisDevice, FieldStore::DeviceData, false, false, "12"},
        {"device data read throws", FieldFaultKind::ThrowOnRead, FieldStore::DeviceData, "", kThisDevice,
         FieldStore::DeviceData, true, false, "99"},
        {"record write ignored", FieldFaultKind::IgnoreWrite, FieldStore::Record, "Channel", kThisDevice,
         FieldStore::Record, false, false, "12"},
        {"record write throws", FieldFaultKind::ThrowOnWrite, FieldStore::Record, "", kThisDevice,
         FieldStore::Record, false, true, "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeStores drawing;
        FieldFault fault;
        fault.kind = c.kind;
        fault.store = c.fault_store;
        fault.field = c.fault_field;
        fault.object = c.target == kThisDevice ? drawing.device : drawing.other;
        // Set for all rows to keep the setup uniform, but it matters just for StoreOtherValue; no
        // other kind expects "99.000".
        fault.stored_value = "99.000";
        drawing.sim.Faults().field_faults.push_back(fault);

        // The read comes before the write, while the store still holds its initial "12".
        if (c.read_throws) {
            EXPECT_THROW(drawing.Read(c.exercised), HostError);
        } else {
            EXPECT_EQ(drawing.Read(c.exercised), "12");
        }
        if (c.write_throws) {
            EXPECT_THROW(drawing.Write(c.exercised, "99"), HostError);
        } else {
            EXPECT_NO_THROW(drawing.Write(c.exercised, "99"));
        }
        // The faults must go before the final read, or the rows with a read fault would throw here
        // and the stored value could not be seen.
        drawing.sim.Faults().field_faults.clear();
        EXPECT_EQ(drawing.Read(c.exercised), c.kept);
        // Also reached after an injected exception, so it shows that the component was released
        // while the stack unwound.
        EXPECT_EQ(drawing.sim.OutstandingComponentReferences(), 0);
    }
}

// A name that does not exist must raise HostError in all three stores, without a fault being
// switched on, so a misspelled field cannot go unnoticed.
TEST(SimFaults, MissingFieldsFailInEveryStore) {
    ThreeStores drawing;
    EXPECT_THROW(drawing.sim.Records().ReadParameter(drawing.device, "Nope"), HostError);
    EXPECT_THROW(drawing.sim.Records().WriteParameter(drawing.device, "Nope", "1"), HostError);
    auto data = AcquireComponent<ILightingDeviceData>(drawing.sim);
    ASSERT_TRUE(data->Attach(drawing.device));
    EXPECT_THROW(data->GetFieldValue("Nope", kDeviceFieldCell, kDeviceFieldMode), HostError);
    EXPECT_THROW(data->SetFieldValue("Nope", "1", kDeviceFieldCell, kDeviceFieldMode), HostError);
    // "Channel" does exist, so here it is the cell index 1 that is refused.
    EXPECT_THROW(data->GetFieldValue("Channel", 1, kDeviceFieldMode), HostError);
    const ObjectHandle record = drawing.sim.Records().FindAttachedRecord(drawing.device, "Fixture Ident");
    EXPECT_THROW(drawing.sim.Records().WriteRecordField(record, "Nope", "1"), HostError);
}

TEST(SimFaults, UuidQueriesFailOrAnswerEmpty) {
    struct Case {
        const char* name;
        // The general setting applies to objects without an entry of their own, and this_one takes
        // precedence for the first device. With everyone = Fails and this_one = AnswersEmpty, the
        // first device answers "" and the second gives no value.
        UuidFault everyone;
        UuidFault this_one;
        // std::nullopt stands for a query that failed, while an empty string is a query that
        // succeeded with nothing in it; callers have to tell these apart.
        std::optional<std::string> expected;
        std::optional<std::string> expected_other;
    };
    const Case cases[] = {
        {"no fault", UuidFault::None, UuidFault::None, "U-1", "U-2"},
        {"all fail", UuidFault::Fails, UuidFault::None, std::nullopt, std::nullopt},
        {"all empty", UuidFault::AnswersEmpty, UuidFault::None, "", ""},
        {"one fails", UuidFault::None, UuidFault::Fails, std::nullopt, "U-2"},
        {"one empty, others fail", UuidFault::Fails, UuidFault::AnswersEmpty, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimVectorworks sim;
        const ObjectHandle a = sim.AddLightingDevice(testing::SpotSpec("U-1"));
        const ObjectHandle b = sim.AddLightingDevice(testing::SpotSpec("U-2"));
        sim.Faults().uuid_queries = c.everyone;
        // No entry is made for None, so in the rows where all fail or all answer empty the first
        // device follows the general setting.
        if (c.this_one != UuidFault::None) sim.Faults().uuid_query_of[a] = c.this_one;
        EXPECT_EQ(sim.Objects().GetObjectUuid(a), c.expected);
        EXPECT_EQ(sim.Objects().GetObjectUuid(b), c.expected_other);
        EXPECT_EQ(sim.Objects().FindObjectByUuid("U-1"), a);  // the reverse lookup is not affected
    }
}

// Two devices share a UUID after SetObjectUuid. The visit must report both, while the lookup
// settles on the first one added.
TEST(SimFaults, DuplicateUuidsAreVisitedAndLookedUp) {
    SimVectorworks sim;
    const ObjectHandle a = sim.AddLightingDevice(testing::SpotSpec("SAME"));
    const ObjectHandle b = sim.AddLightingDevice(testing::SpotSpec("OTHER"));
    sim.SetObjectUuid(b, "SAME");
    std::vector<std::optional<std::string>> seen;
    sim.Objects().ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](ObjectHandle o) {
        seen.push_back(sim.Objects().GetObjectUuid(o));
    });
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"SAME", "SAME"}));
    EXPECT_EQ(sim.Objects().FindObjectByUuid("SAME"), a);
    // The replaced UUID must stop resolving, so the lookup may not keep stale entries.
    EXPECT_EQ(sim.Objects().FindObjectByUuid("OTHER"), VWSdk::kNoObject);
    sim.Objects().DeleteObject(a);
    // Once the first holder is deleted, the lookup has to move on to the remaining device instead
    // of failing or returning the deleted one.
    EXPECT_EQ(sim.Objects().FindObjectByUuid("SAME"), b);
}

TEST(SimFaults, LightingDeviceDataAbsentOrRefusingToCommit) {
    SimVectorworks sim;
    const ObjectHandle with_data = sim.AddLightingDevice(testing::SpotSpec("U-1"));
    LightingDeviceSpec plain = testing::SpotSpec("U-2");
    // Takes the device data away from an otherwise ordinary device, which is what makes Attach
    // return false below.
    plain.device_data.reset();
    const ObjectHandle without_data = sim.AddLightingDevice(plain);
    {
        auto data = AcquireComponent<ILightingDeviceData>(sim);
        ASSERT_TRUE(data);
        EXPECT_FALSE(data->Attach(without_data));
        // The same component is attached again after a failed attempt, so a failure must not make
        // it unusable.
        ASSERT_TRUE(data->Attach(with_data));
        sim.Faults().device_data_refuses_commit = true;
        data->SetFieldValue("Mode", "Extended", kDeviceFieldCell, kDeviceFieldMode);
        EXPECT_EQ(data->GetFieldValue("Mode", kDeviceFieldCell, kDeviceFieldMode), "Extended");  // pending
        EXPECT_FALSE(data->Commit());
        // A refused commit discards the pending value, and reading falls back to the stored
        // "Basic". That is why the value has to be set again before the second commit.
        EXPECT_EQ(data->GetFieldValue("Mode", kDeviceFieldCell, kDeviceFieldMode), "Basic");
        sim.Faults().device_data_refuses_commit = false;
        data->SetFieldValue("Mode", "Extended", kDeviceFieldCell, kDeviceFieldMode);
        EXPECT_TRUE(data->Commit());
    }
    // Reads the drawing directly, without the component, to show that the commit reached it. Index
    // 1 is where "Mode" sits in the device data from SpotSpec.
    EXPECT_EQ((*sim.DeviceDataOf(with_data))[1].value, "Extended");
    sim.Faults().device_data_component_missing = true;
    // A missing component shows up as an empty result to be tested, not as an exception.
    EXPECT_FALSE(AcquireComponent<ILightingDeviceData>(sim));
    EXPECT_EQ(sim.OutstandingComponentReferences(), 0);
}

// The first round ignores placement for all objects, the second for the first device alone. That
// device therefore stays put in both rounds, while the second one ends at x = 0 in the first round
// and at x = 10 in the second.
TEST(SimFaults, PlacementWritesIgnored) {
    for (bool everyone : {true, false}) {
        SCOPED_TRACE(everyone ? "every object" : "one object");
        SimVectorworks sim;
        const ObjectHandle a = sim.AddLightingDevice(testing::SpotSpec("U-1"));
        const ObjectHandle b = sim.AddLightingDevice(testing::SpotSpec("U-2"));
        if (everyone) {
            sim.Faults().placement_writes_ignored = true;
        } else {
            sim.Faults().placement_writes_ignored_for.insert(a);
        }
        VWSdk::TransformMatrix moved;
        moved.offset = {10.0, 20.0, 30.0};
        // Returns without any sign of failure; a caller can notice an ignored placement just by
        // reading the matrix back, as the checks below do.
        sim.Objects().SetEntityMatrix(a, moved);
        sim.Objects().SetEntityMatrix(b, moved);
        EXPECT_EQ(sim.Objects().GetEntityMatrix(a), VWSdk::TransformMatrix{});
        EXPECT_EQ(sim.Objects().GetEntityMatrix(b).offset.x, everyone ? 0.0 : 10.0);
    }
}

// The faults are switched on one after another and stay on, so a later step runs with the earlier
// ones active. A new step must not need something that is already refused, such as creating a
// plugin object.
TEST(SimFaults, HostRefusals) {
    SimVectorworks sim;
    auto& faults = sim.Faults();

    faults.record_format_creation_fails = true;
    EXPECT_EQ(sim.Records().CreateRecordFormat("__Rigbinder Fixture Identity"), VWSdk::kNoObject);

    faults.dialog_creation_fails = true;
    EXPECT_EQ(sim.Interface().CreateModalDialog("Title", "OK", "Cancel"), VWSdk::kNoDialog);

    faults.object_creation_fails = true;
    EXPECT_EQ(sim.Objects().CreatePluginObject("Lighting Device", {}, 0.0, true, true), VWSdk::kNoObject);

    const ObjectHandle sheet = sim.AddSheetLayer("Sheet");
    faults.layer_activation_ignored = true;
    sim.Layers().SetActiveLayer(sheet);
    // An ignored activation raises nothing; the active layer simply remains the initial one.
    EXPECT_EQ(sim.Layers().GetActiveLayer(), sim.FindLayer("Design Layer-1"));

    faults.layer_type_unreadable = true;
    // An unreadable type comes back as a variable holding std::monostate, so callers must check
    // which alternative they got before using it.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        sim.Objects().GetObjectVariable(sheet, VWSdk::ObjectVariables::kLayerType)));

    faults.data_block_access_throws = true;
    VWSdk::DataBlock block;
    EXPECT_THROW(sim.Document().LoadDataBlock(sim.Document().GetDrawingHeader(), 1, block), HostError);

    testing::TempDir dir;
    // The document gets a file first, so that the refusal below is due to the fault and not to a
    // drawing that was never saved.
    sim.SaveDocumentAs(dir.File("saved.json"));
    faults.file_identifier_refused = true;
    auto file = AcquireComponent<VWSdk::IFileIdentifier>(sim);
    EXPECT_FALSE(sim.Document().FillActiveDocumentFile(*file));
}

// Writes through one store and reads through the other, in both directions: "150" must appear as
// parameter and as device data, while the attached record and the second device keep "12".
TEST(SimFaults, AParameterAndTheDeviceDataFieldOfTheSameNameAreOneValue) {
    for (const FieldStore written : {FieldStore::Parameter, FieldStore::DeviceData}) {
        SCOPED_TRACE(written == FieldStore::Parameter ? "parameter written" : "device data written");
        ThreeStores drawing;
        drawing.Write(written, "150");
        EXPECT_EQ(drawing.Read(FieldStore::Parameter), "150");
        EXPECT_EQ(drawing.Read(FieldStore::DeviceData), "150");
        EXPECT_EQ(drawing.Read(FieldStore::Record), "12") << "an attached record is a store of its own";
        EXPECT_EQ(drawing.sim.ParametersOf(drawing.other)[0].value, "12") << "another device";

        // What a fault lets the host keep is what both show.
        drawing.sim.Faults().field_faults = {
            {FieldFaultKind::StoreOtherValue, "Channel", drawing.device, written, "7"}};
        // The fault replaces the written "151" with "7", and both views must then show "7". If
        // they held separate copies, one of them would still show "150" or "151".
        drawing.Write(written, "151");
        drawing.sim.Faults().field_faults.clear();
        EXPECT_EQ(drawing.Read(FieldStore::Parameter), "7");
        EXPECT_EQ(drawing.Read(FieldStore::DeviceData), "7");
    }
}

}  // namespace
}  // namespace VWSim
