/*
 * Drives the batch apply against a simulated drawing and checks both what it reports and what the
 * drawing holds afterwards. A test adds devices, may plant faults in the simulator, applies a list
 * of payloads and then compares the result per instruction, the result per field and the summed
 * counters with the simulator's parameters, identities, resets and change notifications. Reading
 * the drawing back matters as much as the report, because a status alone would not show a write
 * that was lost or went to another device. Simulator state builds up within a test, so loops over
 * cases use a new UUID per case and compare against counts taken beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "apply/apply_driver.h"
#include "fields/geometry_numbers.h"
#include "apply_test_fixture.h"

namespace RGSync {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of ApplyCounts and outside the unnamed namespace below. Without it, a failed comparison of
// counters would not show the five numbers by name.
void PrintTo(const ApplyCounts& c, std::ostream* os) {
    *os << "{applied " << c.applied << ", current " << c.already_current << ", not_found " << c.not_found
        << ", skipped " << c.skipped << ", failed " << c.failed << "}";
}

}  // namespace RGSync

namespace RGSync::testing {
namespace {

using VWSim::FieldFault;
using VWSim::FieldFaultKind;
using VWSim::FieldStore;

using Counters = ApplyCounts;

// The counters are derived from the instruction results and not reported separately. A partial
// instruction counts as applied, a missing object as not_found, and a deferred one adds to none of
// them.
Counters CountersOf(const ApplyResult& r) {
    return CountOutcomes(r);
}

using DriverTest = ApplyTest;

// Calls the engine directly with no current host and a default environment, so an empty batch has
// to return before it needs either of them.
TEST_F(DriverTest, EmptyBatchTouchesNoHost) {
    VWSdk::ScopedCurrentHost no_host(nullptr);
    const ApplyResult result = ApplyVectorworksFixtures({}, ApplyEnvironment{});
    EXPECT_EQ(CountersOf(result), Counters{});
    EXPECT_TRUE(result.instruction_results.empty());
}

// One device, one field-update instruction: what is reported and what the
// drawing shows afterwards.
struct UpdateCase {
    // Shown through SCOPED_TRACE, so a failure inside the shared loop can be told apart by case.
    const char* name;
    VWSim::SimFields parameters;  // beyond the standard ones
    std::string identity_on_object;
    // Empty means the instruction asks for no identity, and the identity on the device is then not
    // compared afterwards.
    std::string identity_requested;
    StringMap values;
    // Written without an object, since the device does not exist yet when the table is built; the
    // loop fills in the handle.
    std::vector<FieldFault> faults;
    const char* status;
    const char* message;
    // The instruction status does not settle the counter. An "error" that changed nothing is
    // expected under skipped here, while an identity-only instruction whose store fails is
    // expected under failed.
    Counters counters;
    std::map<std::string, std::string> field_statuses;
    std::map<std::string, std::string> drawing;  // parameter -> value afterwards
    // Stands for the object reset and the change notification together; the loop expects both or
    // neither.
    bool reset;
};

TEST_F(DriverTest, FieldUpdateOutcomes) {
    // What counts as a change depends on the old value: a requested "0" over an empty Channel is
    // already current and leaves it empty, while "0" over "5" is written as "0". Text is compared
    // trimmed, so " Wash\t" matches "Wash". A stamped identity alone is enough to make the
    // instruction applied and to reset the object, even when its only field is already_current.
    const UpdateCase cases[] = {
        {"a changed value is written, reset and notified", {{"Channel", "5"}}, "", "", {{"Channel", "12"}}, {},
         "applied", "", {.applied = 1}, {{"Channel", "applied"}}, {{"Channel", "12"}}, true},
        {"values already current after trimming and placeholder zeros",
         {{"Channel", ""}, {"Purpose", "Wash"}}, "F-1", "F-1", {{"Channel", "0"}, {"Purpose", " Wash\t"}}, {},
         "already_current", "", {.already_current = 1},
         {{"Channel", "already_current"}, {"Purpose", "already_current"}}, {{"Channel", ""}, {"Purpose", "Wash"}},
         false},
        {"a placeholder zero over a real channel is a change", {{"Channel", "5"}}, "", "", {{"Channel", "0"}}, {},
         "applied", "", {.applied = 1}, {{"Channel", "applied"}}, {{"Channel", "0"}}, true},
        {"an unknown field beside a written one is partial", {}, "", "", {{"Color", "R02"}, {"Nope", "1"}}, {},
         "partial", kPartialMessage, {.applied = 1}, {{"Color", "applied"}, {"Nope", "field_missing"}},
         {{"Color", "R02"}}, true},
        {"only unknown fields: nothing changed", {}, "", "", {{"Nope", "1"}}, {}, "error", kNoFieldsChangedMessage,
         {.skipped = 1}, {{"Nope", "field_missing"}}, {}, false},
        {"a stamped identity with current fields is a change", {{"Purpose", "Wash"}}, "", "F-2",
         {{"Purpose", "Wash"}}, {}, "applied", "", {.applied = 1}, {{"Purpose", "already_current"}},
         {{"Purpose", "Wash"}}, true},
        {"an identity that cannot be stored with no field change", {{"Purpose", "Wash"}}, "", "F-3",
         {{"Purpose", "Wash"}}, {{FieldFaultKind::ThrowOnWrite, kFixtureSyncIdField, {}, FieldStore::Record, {}}},
         "error", kNoFieldsChangedMessage, {.skipped = 1}, {{"Purpose", "already_current"}}, {{"Purpose", "Wash"}},
         false},
        {"an identity that cannot be stored beside a written field", {}, "", "F-3", {{"Purpose", "Spot"}},
         {{FieldFaultKind::ThrowOnWrite, kFixtureSyncIdField, {}, FieldStore::Record, {}}}, "partial",
         kPartialMessage, {.applied = 1}, {{"Purpose", "applied"}}, {{"Purpose", "Spot"}}, true},
        {"a write accepted but not kept", {{"Color", "L201"}}, "", "", {{"Color", "R02"}, {"Purpose", "Spot"}},
         {{FieldFaultKind::IgnoreWrite, "Color", {}, FieldStore::Parameter, {}}}, "partial", kPartialMessage,
         {.applied = 1}, {{"Color", "not_retained"}, {"Purpose", "applied"}}, {{"Color", "L201"}, {"Purpose", "Spot"}},
         true},
        {"only empty keys with a current identity", {}, "F-4", "F-4", {{"", "x"}}, {}, "already_current", "",
         {.already_current = 1}, {}, {}, false},
    };
    // Numbers the UUIDs U-1, U-2 and so on, because devices of earlier cases stay in the drawing
    // and a reused UUID would make the target ambiguous.
    int n = 0;
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a device of its own; its faults name that device.
        DeviceOptions options;
        options.Identity(c.identity_on_object);
        for (const auto& field : c.parameters) options.Set(field.name, field.value);
        const std::string uuid = "U-" + std::to_string(++n);
        const VWSdk::ObjectHandle device = AddDevice(uuid, options);
        sim.Faults().field_faults = c.faults;
        // Ties each fault to this case's device, now that its handle is known.
        for (auto& fault : sim.Faults().field_faults) fault.object = device;
        // Resets and notifications pile up over the whole loop, so only growth from this point on
        // belongs to the case.
        const size_t resets_before = sim.Resets().size();
        const size_t notifications_before = sim.ChangeNotifications().size();

        const ApplyResult result = Apply({Update(uuid, c.values, c.identity_requested)});

        ASSERT_EQ(result.instruction_results.size(), 1u);
        const InstructionApplyResult& r = result.instruction_results[0];
        EXPECT_EQ(r.instruction_id, "i-" + uuid);
        EXPECT_EQ(r.vectorworks_uid, uuid);
        EXPECT_EQ(WireText(r.status), c.status);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(CountersOf(result), c.counters);
        std::map<std::string, std::string> statuses;
        // Keyed by field name, which makes the comparison independent of the order of the entries.
        // Comparing whole maps also catches an extra entry, such as one for the empty key that the
        // last case expects to be left out.
        for (const auto& f : r.fields) statuses[f.vw_field] = WireText(f.status);
        EXPECT_EQ(statuses, c.field_statuses);
        // Checks only the parameters the case lists; an empty list makes no claim about the
        // drawing.
        for (const auto& [name, value] : c.drawing) EXPECT_EQ(Param(device, name), value) << name;
        // Cases with faults are left out because some of them make the identity write throw, so
        // the requested identity cannot be expected on the device.
        if (!c.identity_requested.empty() && c.faults.empty()) {
            EXPECT_EQ(IdentityOf(device), c.identity_requested);
        }
        // Comparing the growth with the flag tests both directions: a change has to reset the
        // object, and an instruction that changed nothing must not.
        EXPECT_EQ(sim.Resets().size() > resets_before, c.reset);
        EXPECT_EQ(sim.ChangeNotifications().size() > notifications_before, c.reset);
        // The next AddDevice runs before that case assigns its own faults, so the old ones have to
        // be gone by then.
        sim.Faults().field_faults.clear();
    }
    // Checked once after all cases, so a component reference leaked on any path, including the
    // throwing writes, shows up here.
    EXPECT_EQ(sim.OutstandingComponentReferences(), 0);
}

TEST_F(DriverTest, NotRetainedFieldCarriesTheValueTheDrawingKept) {
    const auto device = AddDevice("U-1");
    // The host takes the write of "12" but stores "99", which only reading the field back can
    // reveal.
    sim.Faults().field_faults = {{FieldFaultKind::StoreOtherValue, "Channel", device, FieldStore::Parameter, "99"}};
    const ApplyResult result = Apply({Update("U-1", {{"Channel", "12"}})});
    const auto& r = result.instruction_results.at(0);
    EXPECT_EQ(WireText(r.status), "partial");
    // An instruction whose single field was not retained is still partial and counts as applied,
    // not as failed: the write was accepted and the drawing may have changed.
    EXPECT_EQ(CountOutcomes(result).applied, 1u);
    const FieldApplyResult& channel = FieldOf(r, "Channel");
    EXPECT_EQ(WireText(channel.status), "not_retained");
    EXPECT_EQ(channel.message, "Vectorworks did not retain the requested field value after normalization.");
    // The entry keeps both sides: value is what was requested, observed_value what the drawing
    // holds after the write.
    EXPECT_EQ(channel.value, "12");
    EXPECT_TRUE(channel.has_observed_value);
    EXPECT_EQ(channel.observed_value, "99");
    EXPECT_EQ(Param(device, "Channel"), "99");
}

TEST_F(DriverTest, InstructionFailuresThatNameEveryField) {
    AddDevice("U-1");
    const size_t devices_before = sim.LightingDevices().size();
    // The empty key gets no entry of its own, which is why one field result is expected below and
    // not two.
    FixturePayload no_uid = Update("", {{"Channel", "1"}, {"", "skip"}});
    FixturePayload create_no_uid = Update("", {{"Channel", "2"}}, "F-9");
    // A creation without a UUID is refused like an update, even though it carries an identity.
    create_no_uid.operation = "create_object";
    FixturePayload missing = Update("U-404", {{"Channel", "3"}, {"Color", "R02"}});
    FixturePayload delete_missing = Update("U-405", {});
    delete_missing.operation = "delete_object";

    const ApplyResult result = Apply({no_uid, create_no_uid, missing, delete_missing});

    ASSERT_EQ(result.instruction_results.size(), 4u);
    // A missing UUID is a fault of the instruction and counts as skipped; a UUID that no device
    // carries counts as not_found, for updates and deletions alike.
    EXPECT_EQ(CountersOf(result), (Counters{.not_found = 2, .skipped = 2}));
    for (int i : {0, 1}) {
        const auto& r = result.instruction_results[static_cast<size_t>(i)];
        EXPECT_EQ(WireText(r.status), "error");
        EXPECT_EQ(r.message, kMissingUidMessage);
        ASSERT_EQ(r.fields.size(), 1u);
        EXPECT_EQ(WireText(r.fields[0].status), "error");
        EXPECT_EQ(r.fields[0].message, kMissingUidMessage);
    }
    EXPECT_EQ(result.instruction_results[0].fields[0].value, "1");
    const auto& m = result.instruction_results[2];
    EXPECT_EQ(WireText(m.status), "object_missing");
    EXPECT_EQ(m.message, kObjectMissingMessage);
    ASSERT_EQ(m.fields.size(), 2u);
    EXPECT_EQ(WireText(FieldOf(m, "Color").status), "object_missing");
    EXPECT_EQ(FieldOf(m, "Color").value, "R02");
    EXPECT_EQ(WireText(result.instruction_results[3].status), "object_missing");
    // A deletion names no fields, so there is nothing to list, although the instruction itself is
    // reported missing.
    EXPECT_TRUE(result.instruction_results[3].fields.empty());
    // Creation never ran and nothing changed.
    EXPECT_EQ(sim.LightingDevices().size(), devices_before);
    EXPECT_TRUE(sim.Resets().empty());
}

TEST_F(DriverTest, DeletionRemovesTheObjectAndALaterInstructionFindsItGone) {
    const auto doomed = AddDevice("U-1");
    const auto kept = AddDevice("U-2");
    FixturePayload erase = Update("U-1", {}, "F-1");
    erase.operation = "delete_object";
    // Both instructions name U-1 in one batch. The second has to see the effect of the first, so a
    // target looked up once for the whole batch would leave it with a deleted handle.
    const ApplyResult result = Apply({erase, Update("U-1", {{"Channel", "4"}})});
    ASSERT_EQ(result.instruction_results.size(), 2u);
    EXPECT_EQ(WireText(result.instruction_results[0].status), "applied");
    EXPECT_EQ(result.instruction_results[0].message, kObjectDeletedMessage);
    EXPECT_EQ(WireText(result.instruction_results[1].status), "object_missing");
    EXPECT_EQ(CountersOf(result), (Counters{.applied = 1, .not_found = 1}));
    EXPECT_FALSE(sim.Exists(doomed));
    EXPECT_TRUE(sim.Exists(kept));
    EXPECT_EQ(sim.LightingDevices(), std::vector<VWSdk::ObjectHandle>{kept});
}

// A pasted copy keeps its original's UUID. The instructions for that UUID
// change and delete the device reported for it (the one the host's UUID
// lookup answers), whichever of the two the drawing lists first.
TEST_F(DriverTest, SharedUuidActsOnTheReportedDeviceNeverItsCopy) {
    for (const bool copy_listed_first : {false, true}) {
        SCOPED_TRACE(copy_listed_first ? "copy listed first" : "copy listed last");
        const std::string uuid = copy_listed_first ? "U-early-copy" : "U-late-copy";
        VWSdk::ObjectHandle original;
        VWSdk::ObjectHandle copy;
        if (copy_listed_first) {
            // To be listed first, the copy has to be added first, but under another UUID; it takes
            // the shared one only after the original exists. In the other order, adding two
            // devices with the same UUID is enough.
            copy = AddDevice("U-placeholder", DeviceOptions().Set("Channel", "2"));
            original = AddDevice(uuid, DeviceOptions().Set("Channel", "1"));
            sim.SetObjectUuid(copy, uuid);
        } else {
            original = AddDevice(uuid, DeviceOptions().Set("Channel", "1"));
            copy = AddDevice(uuid, DeviceOptions().Set("Channel", "2"));
        }
        const std::vector<VWSdk::ObjectHandle> listed = sim.LightingDevices();
        // Checks the setup itself: the listing order must really differ between the two rounds,
        // while the lookup below answers the original in both. Otherwise the loop would test the
        // same situation twice.
        ASSERT_EQ(std::find(listed.begin(), listed.end(), copy) < std::find(listed.begin(), listed.end(), original),
                  copy_listed_first);
        ASSERT_EQ(sim.Objects().FindObjectByUuid(uuid), original);

        const ApplyResult updated = Apply({Update(uuid, {{"Channel", "7"}})});
        const InstructionApplyResult& update = updated.instruction_results.at(0);
        EXPECT_EQ(WireText(update.status), "applied");
        EXPECT_EQ(FieldOf(update, "Channel").observed_value, "7");
        EXPECT_EQ(Param(original, "Channel"), "7");
        // The copy keeps its "2" while the original goes from "1" to "7", which shows that the
        // write did not follow the listing order.
        EXPECT_EQ(Param(copy, "Channel"), "2");

        FixturePayload erase = Update(uuid, {});
        erase.operation = "delete_object";
        const InstructionApplyResult deleted = Apply({erase}).instruction_results.at(0);
        EXPECT_EQ(WireText(deleted.status), "applied");
        // With the original gone, the UUID still resolves to the copy, and the result says so.
        // Without that flag, a reader of "applied" would take the UUID to have left the drawing.
        EXPECT_TRUE(deleted.controller.device_remains) << "the copy is the device of that UUID now";
        EXPECT_FALSE(sim.Exists(original));
        EXPECT_TRUE(sim.Exists(copy));
        // The same deletion again now reaches the copy. No device carries the UUID after that, so
        // device_remains turns false.
        const InstructionApplyResult last = Apply({erase}).instruction_results.at(0);
        EXPECT_EQ(WireText(last.status), "applied");
        EXPECT_FALSE(last.controller.device_remains);
        EXPECT_FALSE(sim.Exists(copy));
    }
}

// When the lookup answers an object that is no Lighting Device, no device is
// reported for the UUID, and none is changed or deleted for it.
TEST_F(DriverTest, UuidWhoseLookupAnswersNoDeviceFindsNothing) {
    const auto rectangle = sim.AddRectangle(sim.FindLayer("Design Layer-1"), {{0, 0, 0}, {1, 1, 0}});
    // The rectangle gets the UUID before the device is added with the same one, so two objects
    // share it and only one of them is a Lighting Device.
    sim.SetObjectUuid(rectangle, "U-1");
    const auto device = AddDevice("U-1", DeviceOptions().Set("Channel", "1"));
    FixturePayload erase = Update("U-1", {});
    erase.operation = "delete_object";
    const ApplyResult result = Apply({Update("U-1", {{"Channel", "7"}}), erase});
    EXPECT_EQ(WireText(result.instruction_results.at(0).status), "object_missing");
    EXPECT_EQ(WireText(result.instruction_results.at(1).status), "object_missing");
    // The device does carry U-1, yet it must stay as it was: falling back to a search among
    // devices would change an object that was not reported for this UUID.
    EXPECT_EQ(Param(device, "Channel"), "1");
    EXPECT_TRUE(sim.Exists(device));
    EXPECT_TRUE(sim.Exists(rectangle));
}

// With no field values, the identity decides the whole outcome, and the messages differ from those
// of instructions that carry fields. Replacing "F-old" by "F-2" is reported just like storing a
// first identity.
TEST_F(DriverTest, IdentityOnlyInstructions) {
    struct Case {
        const char* name;
        std::string on_object;
        std::string requested;
        bool store_fails;
        const char* status;
        const char* message;
        Counters counters;
        std::string identity_after;
    };
    const Case cases[] = {
        {"no identity", "", "", false, "error", kNoFieldsSuppliedMessage, {.skipped = 1}, ""},
        {"stored", "", "F-1", false, "applied", kIdentityStoredMessage, {.applied = 1}, "F-1"},
        {"replaced", "F-old", "F-2", false, "applied", kIdentityStoredMessage, {.applied = 1}, "F-2"},
        {"already current", "F-3", "F-3", false, "already_current", "", {.already_current = 1}, "F-3"},
        {"store fails", "", "F-4", true, "error", kIdentityStoreFailedMessage, {.failed = 1}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uuid = "U-" + std::to_string(++n);
        const auto device = AddDevice(uuid, DeviceOptions().Identity(c.on_object));
        sim.Faults().field_faults.clear();
        // Faults are set after the device is added, so the identity it starts with is stored
        // normally and only the write made by the instruction throws.
        if (c.store_fails) sim.Faults().field_faults = {{FieldFaultKind::ThrowOnWrite, "", device, FieldStore::Record, {}}};
        const ApplyResult result = Apply({Update(uuid, {}, c.requested)});
        const auto& r = result.instruction_results.at(0);
        EXPECT_EQ(WireText(r.status), c.status);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.fields.empty());
        EXPECT_EQ(CountersOf(result), c.counters);
        EXPECT_EQ(IdentityOf(device), c.identity_after);
    }
}

TEST_F(DriverTest, FieldRefusedByLightingDeviceDataCommit) {
    DeviceOptions options;
    // These two fields are given as Lighting Device data and not as plain parameters, so writing
    // them goes through a commit that can be refused as a whole.
    options.device_data = VWSim::SimFields{{"Dimmer Level", "10"}, {"Color", "L201"}};
    const auto device = AddDevice("U-1", options);

    ApplyResult result = Apply({Update("U-1", {{"Dimmer Level", "80"}})});
    EXPECT_EQ(WireText(result.instruction_results.at(0).status), "applied");
    EXPECT_EQ(DeviceField(device, "Dimmer Level"), "80");
    EXPECT_EQ(FieldOf(result.instruction_results[0], "Dimmer Level").observed_value, "80");

    // From here the commit reports refusal without raising. The field then ends as field_missing
    // and the instruction as an error, and the device keeps the "80" from the first update.
    sim.Faults().device_data_refuses_commit = true;
    result = Apply({Update("U-1", {{"Dimmer Level", "55"}})});
    const auto& r = result.instruction_results.at(0);
    EXPECT_EQ(WireText(r.status), "error");
    EXPECT_EQ(r.message, kNoFieldsChangedMessage);
    EXPECT_EQ(WireText(FieldOf(r, "Dimmer Level").status), "field_missing");
    EXPECT_EQ(FieldOf(r, "Dimmer Level").message, "Vectorworks Lighting Device data did not accept the field update.");
    EXPECT_EQ(DeviceField(device, "Dimmer Level"), "80");
    EXPECT_EQ(sim.OutstandingComponentReferences(), 0);
}

TEST_F(DriverTest, ExceptionWhileWritingTheThirdOfFiveFields) {
    // The third field in the map's order exists only in Lighting Device data,
    // whose commit raises; the others are parameters.
    StringMap values = {{"F1", "a"}, {"F2", "b"}, {"F3", "c"}, {"F4", "d"}, {"F5", "e"}};
    // Takes the order from the map itself instead of assuming it is alphabetical, so the throwing
    // field is the third one visited whatever order the map has.
    std::vector<std::string> order;
    for (const auto& entry : values) order.push_back(entry.first);
    DeviceOptions options;
    options.DeviceData({{order[2], "old"}});
    for (size_t i = 0; i < order.size(); ++i) {
        if (i != 2) options.Set(order[i], "old");
    }
    const auto device = AddDevice("U-1", options);
    // A healthy device between two failing ones shows that an exception ends its own instruction
    // and not the batch.
    const auto next = AddDevice("U-2");
    const auto lone = AddDevice("U-3", DeviceOptions().DeviceData({{"Dimmer Level", "1"}}));
    sim.Faults().device_data_commit_throws = true;

    const ApplyResult result =
        Apply({Update("U-1", values), Update("U-2", {{"Channel", "9"}}), Update("U-3", {{"Dimmer Level", "2"}})});

    ASSERT_EQ(result.instruction_results.size(), 3u);
    const auto& failed = result.instruction_results[0];
    EXPECT_EQ(WireText(failed.status), "error");
    EXPECT_EQ(failed.message, kFieldExceptionMessage);
    // Only the fields finished before the exception have entries. The third, which raised, and the
    // two after it are not listed; the instruction's own message tells of the failure.
    ASSERT_EQ(failed.fields.size(), 2u);
    EXPECT_EQ(failed.fields[0].vw_field, order[0]);
    EXPECT_EQ(failed.fields[1].vw_field, order[1]);
    EXPECT_EQ(WireText(failed.fields[0].status), "applied");
    // Nothing is rolled back: the two written fields stay, the rest is as it was.
    EXPECT_EQ(Param(device, order[0]), values.at(order[0]));
    EXPECT_EQ(Param(device, order[1]), values.at(order[1]));
    EXPECT_EQ(DeviceField(device, order[2]), "old");
    EXPECT_EQ(Param(device, order[3]), "old");
    EXPECT_EQ(Param(device, order[4]), "old");

    EXPECT_EQ(WireText(result.instruction_results[1].status), "applied");
    EXPECT_EQ(Param(next, "Channel"), "9");

    // An exception before any field entry names every requested field.
    const auto& first_field = result.instruction_results[2];
    EXPECT_EQ(WireText(first_field.status), "error");
    ASSERT_EQ(first_field.fields.size(), 1u);
    EXPECT_EQ(WireText(first_field.fields[0].status), "error");
    EXPECT_EQ(first_field.fields[0].message, kFieldExceptionMessage);
    EXPECT_EQ(first_field.fields[0].value, "2");
    EXPECT_EQ(DeviceField(lone, "Dimmer Level"), "1");

    // The first device counts as failed although two of its fields were written, since the
    // exception decides the status of the whole instruction.
    EXPECT_EQ(CountersOf(result), (Counters{.applied = 1, .failed = 2}));
    // Only the device whose instruction completed is reset; the one that failed after two writes
    // is not.
    EXPECT_EQ(sim.Resets(), std::vector<VWSdk::ObjectHandle>{next});
    EXPECT_EQ(sim.OutstandingComponentReferences(), 0);
}

TEST_F(DriverTest, GeometryFieldsMoveTheObjectInsteadOfBeingWritten) {
    const auto device = AddDevice("U-1", DeviceOptions().At(10, 20));
    FixturePayload payload = Update("U-1", {{"X Position", "150"}, {"Rotation", "90"}, {"Purpose", "Wash"}});
    // The same numbers under their canonical names mark these fields as placement, while Purpose
    // has no such entry and is written as an ordinary field.
    payload.canonical_values = {{"x_coordinate", "150"}, {"rotation", "90"}};
    const ApplyResult result = Apply({payload});
    const auto& r = result.instruction_results.at(0);
    EXPECT_EQ(WireText(r.status), "applied");
    EXPECT_EQ(WireText(FieldOf(r, "X Position").status), "applied");
    EXPECT_EQ(FieldOf(r, "X Position").observed_value, "150");
    EXPECT_EQ(FieldOf(r, "Rotation").observed_value, "90");
    EXPECT_EQ(WireText(FieldOf(r, "Purpose").status), "applied");
    const VWSim::Placement placed = sim.PlacementOf(device);
    EXPECT_DOUBLE_EQ(placed.x, 150);
    // Only x was requested, so y keeps its 20: a move must leave the coordinates that were not
    // named alone.
    EXPECT_DOUBLE_EQ(placed.y, 20);
    EXPECT_NEAR(placed.rotation, 90, 1e-9);
}

// A circuit (or channel, or address) that differs after the decimal point is
// another value, even with the same number (3.10 is circuit 10 of panel 3,
// 3.1 circuit 1): it is written, and a host that keeps the old one is caught
// by the read-back.
TEST_F(DriverTest, FractionalCircuitNumberIsWrittenAndVerified) {
    const auto kept = AddDevice("U-1", DeviceOptions().Set("Circuit Number", "3.1"));
    const auto stuck = AddDevice("U-2", DeviceOptions().Set("Circuit Number", "3.1"));
    sim.Faults().field_faults = {{FieldFaultKind::IgnoreWrite, "Circuit Number", stuck, FieldStore::Parameter, {}}};
    std::vector<FixturePayload> batch;
    for (const char* uuid : {"U-1", "U-2"}) {
        FixturePayload payload = Update(uuid, {{"Circuit Number", "3.10"}});
        // Names the field as the power circuit, so its value is compared as a circuit number. A
        // purely numeric comparison would find 3.10 equal to 3.1 and skip the write.
        payload.canonical_field_mapping["power_circuit"] = "Circuit Number";
        batch.push_back(std::move(payload));
    }
    const ApplyResult result = Apply(batch);
    EXPECT_EQ(WireText(result.instruction_results.at(0).status), "applied");
    EXPECT_EQ(Param(kept, "Circuit Number"), "3.10");
    const InstructionApplyResult& refused = result.instruction_results.at(1);
    EXPECT_EQ(WireText(refused.status), "partial");
    EXPECT_EQ(WireText(FieldOf(refused, "Circuit Number").status), "not_retained");
    // The read-back has to be as strict as the first comparison, or the kept "3.1" would pass for
    // the requested "3.10".
    EXPECT_EQ(FieldOf(refused, "Circuit Number").observed_value, "3.1");
    EXPECT_EQ(Param(stuck, "Circuit Number"), "3.1");
}

// A rotation far beyond whole turns ends at its angle modulo 360, and the
// same request again finds the device in place.
TEST_F(DriverTest, HugeRotationTurnsToItsAngleAfterWholeTurns) {
    const auto device = AddDevice("U-1", DeviceOptions().At(5, 6, 0, 30));
    FixturePayload payload = Update("U-1", {{"Rotation", "1e20"}});
    payload.canonical_values = {{"rotation", "1e20"}};
    // 1e20 = 277777777777777777 * 360 + 280, and 280 degrees is -80.
    ASSERT_EQ(std::fmod(1e20, 360.0), 280.0);

    const ApplyResult first = Apply({payload});
    EXPECT_EQ(WireText(first.instruction_results.at(0).status), "applied");
    EXPECT_EQ(WireText(FieldOf(first.instruction_results[0], "Rotation").status), "applied");
    EXPECT_EQ(FieldOf(first.instruction_results[0], "Rotation").observed_value, "-80");
    // Normalized before comparing, since the same direction may be stored as 280 or as -80.
    EXPECT_NEAR(NormalizeAngle(sim.PlacementOf(device).rotation), -80, 1e-9);

    const ApplyResult again = Apply({payload});
    // The current angle and the request are compared as directions, not as raw numbers; otherwise
    // -80 against 1e20 would turn the device again on each run.
    EXPECT_EQ(WireText(again.instruction_results.at(0).status), "already_current");
    EXPECT_NEAR(NormalizeAngle(sim.PlacementOf(device).rotation), -80, 1e-9);
    EXPECT_DOUBLE_EQ(sim.PlacementOf(device).x, 5);
    EXPECT_DOUBLE_EQ(sim.PlacementOf(device).y, 6);
}

TEST_F(DriverTest, GeometryAlreadyInPlaceIsCurrent) {
    AddDevice("U-1", DeviceOptions().At(150, 0));
    FixturePayload payload = Update("U-1", {{"X Position", "150"}});
    payload.canonical_values = {{"x_coordinate", "150"}};
    const ApplyResult result = Apply({payload});
    EXPECT_EQ(WireText(result.instruction_results.at(0).status), "already_current");
    EXPECT_EQ(WireText(FieldOf(result.instruction_results[0], "X Position").status), "already_current");
    // Being in place already, the device must not be reset, as a reset would itself touch the
    // drawing for no change.
    EXPECT_TRUE(sim.Resets().empty());
}

TEST_F(DriverTest, BudgetDefersTheRestOfTheBatch) {
    std::vector<VWSdk::ObjectHandle> devices;
    std::vector<FixturePayload> batch;
    for (int i = 1; i <= 6; ++i) {
        const std::string uuid = "U-" + std::to_string(i);
        devices.push_back(AddDevice(uuid));
        batch.push_back(Update(uuid, {{"Channel", std::to_string(100 + i)}}));
    }
    // Each reading of the test clock moves it 15 ms on, so the time budget runs out after the same
    // number of instructions on any machine.
    clock_step_ns = 15'000'000;  // reads 0 (start), 15, 30, 45 ms ...
    const ApplyResult result = Apply(batch);

    ASSERT_EQ(result.instruction_results.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const auto& r = result.instruction_results[i];
        // Deferred instructions keep their place and id in the result, so each result can be
        // matched to its payload by index.
        EXPECT_EQ(r.instruction_id, batch[i].instruction_id);
        if (i < 3) {
            EXPECT_EQ(WireText(r.status), "applied") << i;
            // i counts from 0 here but from 1 when the batch was built: i = 2 is U-3, whose
            // requested channel is 103.
            EXPECT_EQ(Param(devices[i], "Channel"), std::to_string(101 + i));
        } else {
            EXPECT_EQ(WireText(r.status), "deferred") << i;
            EXPECT_EQ(r.message, kDeferredMessage);
            EXPECT_TRUE(r.fields.empty());
            EXPECT_TRUE(r.created_vectorworks_uid.empty());
            // Deferred means not begun: the channel is still empty, with no part of the
            // instruction carried out.
            EXPECT_EQ(Param(devices[i], "Channel"), "");
        }
    }
    EXPECT_EQ(CountersOf(result), (Counters{.applied = 3}));
}

TEST_F(DriverTest, FirstInstructionIsNeverDeferred) {
    const auto a = AddDevice("U-1");
    const auto b = AddDevice("U-2");
    // One second per reading uses up the budget at once. The first instruction still runs, so a
    // batch makes progress however slow the host is.
    clock_step_ns = 1'000'000'000;
    const ApplyResult result =
        Apply({Update("U-1", {{"Channel", "1"}}), Update("U-2", {{"Channel", "2"}}), Update("U-1", {})});
    EXPECT_EQ(WireText(result.instruction_results.at(0).status), "applied");
    EXPECT_EQ(WireText(result.instruction_results.at(1).status), "deferred");
    // This instruction has neither fields nor identity and would be an error if it ran; deferral
    // comes first, so its content is not judged.
    EXPECT_EQ(WireText(result.instruction_results.at(2).status), "deferred");
    EXPECT_EQ(Param(a, "Channel"), "1");
    EXPECT_EQ(Param(b, "Channel"), "");
    EXPECT_EQ(CountersOf(result), (Counters{.applied = 1}));
}

TEST_F(DriverTest, RedrawAfterABatchThatAppliedSomething) {
    AddDevice("U-1", DeviceOptions().Set("Channel", "3"));
    Apply({Update("U-1", {{"Channel", "3"}})});
    // A batch that found everything current must not cause a redraw.
    EXPECT_TRUE(sim.Redraws().empty());
    Apply({Update("U-1", {{"Channel", "4"}})});
    // The redraw is asked for once and on the layer holding the device, not on the device itself.
    EXPECT_EQ(sim.Redraws(), std::vector<VWSdk::ObjectHandle>{sim.FindLayer("Design Layer-1")});
}

}  // namespace
}  // namespace RGSync::testing
