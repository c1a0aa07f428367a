/*
 * Checks how one field's value reaches the drawing and how the result is judged afterwards. A
 * write goes through the object's parametric record or through its lighting device data; either
 * way it compares first and answers AlreadyCurrent, Applied or NotSet, and device data holds its
 * changes back until Commit. VerifyFieldReadback then reads the drawing again, corrects the result
 * entries in place and adds the names it could not confirm to the failed list. Faults set on the
 * simulator stand for a host that refuses, and have to be set before the call they are meant to
 * hit. The last test runs the same path through the whole engine.
 */
#include <gtest/gtest.h>

#include "apply/field_readback.h"
#include "apply/field_writes.h"
#include "apply_test_fixture.h"
#include "drawing/ask_host.h"

namespace RGSync::testing {
namespace {

using VWSim::FieldFault;
using VWSim::FieldFaultKind;
using VWSim::FieldStore;

using FieldWriteTest = ApplyTest;

// Carries the mapping because the comparison depends on it: without the key "channel" for Channel,
// a blank and "0" would be two values. The writers take the requested text as an argument, so
// values matter only to the read-back.
FixturePayload MappedPayload(StringMap values = {}) {
    FixturePayload payload;
    payload.values = std::move(values);
    payload.canonical_field_mapping = StandardMapping();
    return payload;
}

TEST_F(FieldWriteTest, ParametricRecordWriteComparesFirst) {
    struct Case {
        const char* name;
        const char* field;
        const char* current;
        const char* requested;
        WriteOutcome outcome;
        const char* after;
    };
    // The last column tells a skipped write from one made: " 12 " against "12" leaves "12" in the
    // drawing, where a write would have left the spaces. Likewise a blank Channel asked for "0"
    // stays blank, since both are placeholders, while "5" asked for "0" really becomes "0".
    const Case cases[] = {
        {"spaces around an equal value", "Purpose", "12", " 12 ", WriteOutcome::AlreadyCurrent, "12"},
        {"blank channel against placeholder 0", "Channel", "", "0", WriteOutcome::AlreadyCurrent, ""},
        {"a channel of 5 cleared with 0", "Channel", "5", "0", WriteOutcome::Applied, "0"},
        {"a channel's number counts, not its text", "Channel", "12", "12.0", WriteOutcome::AlreadyCurrent, "12"},
        {"a fractional channel is another channel", "Channel", "12", "12.7", WriteOutcome::Applied, "12.7"},
        {"a trailing zero names another channel", "Channel", "3.1", "3.10", WriteOutcome::Applied, "3.10"},
        {"unmapped fields compare bytes", "Purpose", "1", "1.0", WriteOutcome::Applied, "1.0"},
        {"the requested text is written untrimmed", "Purpose", "a", " b ", WriteOutcome::Applied, " b "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = AddDevice("U", DeviceOptions().Set(c.field, c.current));
        EXPECT_EQ(WriteThroughParametricRecord(sim, device, c.field, c.requested, MappedPayload()), c.outcome);
        EXPECT_EQ(Param(device, c.field), c.after);
        // Each row adds a device with the same uuid, so the old one goes first.
        sim.Objects().DeleteObject(device);
    }
    // Only a field the object's parameter list lacks is not set; a write the
    // host refuses twice raises, and is never reported as a missing field.
    const auto device = AddDevice("U");
    EXPECT_EQ(WriteThroughParametricRecord(sim, device, "Missing", "1", MappedPayload()), WriteOutcome::NotSet);
    // This fault names the field and is not a countdown, so it also meets the second attempt. The
    // refusal then reaches the caller as an exception, and the parameter keeps its blank.
    sim.Faults().field_faults = {{FieldFaultKind::ThrowOnWrite, "Purpose", {}, FieldStore::Parameter, {}}};
    EXPECT_THROW(WriteThroughParametricRecord(sim, device, "Purpose", "x", MappedPayload()), HostRefusal);
    EXPECT_EQ(Param(device, "Purpose"), "");
}

TEST_F(FieldWriteTest, LightingDeviceDataChannelAndAcquisition) {
    const auto plain = AddDevice("U-1");
    // The odd names are there for the listing: a name of only whitespace trims to nothing and is
    // left out, and " Mode " is listed as "Mode".
    const auto equipped = AddDevice("U-2", DeviceOptions().DeviceData({{"Dimmer", "10"}, {" \t", "x"}, {" Mode ", "A"}}));
    EXPECT_FALSE(AcquireLightingDeviceData(sim, plain));
    {
        // The block ends the life of data, so that the count of outstanding references at the end
        // of the test sees it released.
        auto data = AcquireLightingDeviceData(sim, equipped);
        ASSERT_TRUE(data);
        EXPECT_EQ(LightingDeviceDataFieldNames(*data), (std::unordered_set<std::string>{"Dimmer", "Mode"}));
        EXPECT_EQ(WriteThroughLightingDeviceData(*data, "Dimmer", "10 ", MappedPayload()), WriteOutcome::AlreadyCurrent);
        EXPECT_EQ(WriteThroughLightingDeviceData(*data, "Dimmer", "50", MappedPayload()), WriteOutcome::Applied);
        EXPECT_EQ(WriteThroughLightingDeviceData(*data, "Nope", "1", MappedPayload()), WriteOutcome::NotSet);
        // A listed field whose read the host refuses once is written.
        sim.Faults().field_read_failures = 1;
        EXPECT_EQ(WriteThroughLightingDeviceData(*data, "Dimmer", "60", MappedPayload()), WriteOutcome::Applied);
        // Two refusals use up the first read and its repeat, so the call raises before "70" is
        // taken up. The commit below therefore stores 60, the last value accepted, which also
        // replaced the pending 50.
        sim.Faults().field_read_failures = 2;
        EXPECT_THROW(WriteThroughLightingDeviceData(*data, "Dimmer", "70", MappedPayload()), HostRefusal);
        EXPECT_EQ(DeviceField(equipped, "Dimmer"), "10");  // pending until the commit
        EXPECT_TRUE(data->Commit());
        EXPECT_EQ(DeviceField(equipped, "Dimmer"), "60");
    }
    // The device that gave its data a moment ago now yields none, and the failed acquisition must
    // not leave a reference behind either.
    sim.Faults().device_data_component_missing = true;
    EXPECT_FALSE(AcquireLightingDeviceData(sim, equipped));
    EXPECT_EQ(sim.OutstandingComponentReferences(), 0);
}

// Results as the write pass leaves them, then read back.
TEST_F(FieldWriteTest, ReadbackTurnsSilentRefusalsIntoNotRetained) {
    // Position differs between the two stores, FOH in the record and Pipe 2 in the device data, so
    // the observed value shows which of them was read. Color holds L201 although R02 is requested,
    // as if the host had dropped the write.
    const auto device = AddDevice(
        "U-1", DeviceOptions().Set("Color", "L201").Set("Purpose", "Wash").Set("Channel", "").Set("Position", "FOH")
                   .DeviceData({{"Position", "Pipe 2"}}));
    sim.Faults().field_faults = {{FieldFaultKind::ThrowOnRead, "Unit Number", {}, FieldStore::Parameter, {}}};
    FixturePayload payload = MappedPayload({{"Color", "R02"},
                                            {"Purpose", " Wash "},
                                            {"Channel", "0"},
                                            {"Unit Number", "3"},
                                            {"Position", "Pipe 2"},
                                            {"Missing", "1"},
                                            {"X Position", "5"}});
    // X Position is mapped from x_coordinate and is no parameter of this device, so a read of the
    // record could not confirm it. The entry is expected to stay applied, with no observed value.
    payload.canonical_values = {{"x_coordinate", "5"}};
    // Filled in by hand, with no write made, so that each entry meets one rule. After the name and
    // status come the requested value, the message, the observed value and whether there is one.
    std::vector<FieldApplyResult> results = {
        {"Color", FieldStatus::Applied, "R02", "", "", false},           // the drawing kept L201
        {"Purpose", FieldStatus::AlreadyCurrent, " Wash ", "", "", false},
        {"Channel", FieldStatus::Applied, "0", "", "", false},            // blank reads as placeholder 0
        {"Unit Number", FieldStatus::Applied, "3", "", "", false},        // read raises
        {"Position", FieldStatus::Applied, "Pipe 2", "", "", false},      // listed by device data: read there
        {"Missing", FieldStatus::FieldMissing, "1", "kept", "", false},  // not verified
        {"Gone", FieldStatus::Applied, "x", "", "", false},               // not requested at all
        {"X Position", FieldStatus::Applied, "5", "", "", false},         // carried by geometry
        {"Color", FieldStatus::Applied, "R02", "", "", false},            // a second entry: named once
    };
    // Starts with a name already in it, as an earlier missing field would leave it, to show that
    // the read-back adds to the list and does not rebuild it.
    std::vector<std::string> failed = {"Missing"};
    bool all_current = true;
    VerifyFieldReadback(sim, device, payload, results, failed, &all_current);

    EXPECT_EQ(WireText(results[0].status), "not_retained");
    EXPECT_EQ(results[0].message, kReadbackNotRetainedMessage);
    EXPECT_EQ(results[0].value, "R02");
    EXPECT_EQ(results[0].observed_value, "L201");
    // The flag is needed because an empty observed_value alone says too little: Channel was read
    // and found blank, while Unit Number could not be read at all.
    EXPECT_TRUE(results[0].has_observed_value);
    EXPECT_EQ(WireText(results[1].status), "already_current");
    EXPECT_EQ(results[1].observed_value, "Wash");
    EXPECT_EQ(WireText(results[2].status), "applied");
    EXPECT_EQ(results[2].observed_value, "");
    EXPECT_EQ(WireText(results[3].status), "not_retained");
    EXPECT_EQ(results[3].message, kReadbackNoValueMessage);
    EXPECT_FALSE(results[3].has_observed_value);
    EXPECT_EQ(WireText(results[4].status), "applied");
    EXPECT_EQ(results[4].observed_value, "Pipe 2");
    EXPECT_EQ(WireText(results[5].status), "field_missing");
    EXPECT_EQ(results[5].message, "kept");
    // Gone has no entry in the payload's values, so there is nothing to compare the drawing with.
    // It counts as not retained, under a message of its own.
    EXPECT_EQ(WireText(results[6].status), "not_retained");
    EXPECT_EQ(results[6].message, kReadbackUnavailableMessage);
    EXPECT_EQ(WireText(results[7].status), "applied");
    EXPECT_FALSE(results[7].has_observed_value);
    EXPECT_EQ(WireText(results[8].status), "not_retained");
    // New names follow the old one in the order of the results. Color fails in two entries, the
    // first and the last, and appears once.
    EXPECT_EQ(failed, (std::vector<std::string>{"Missing", "Color", "Unit Number", "Gone"}));
    EXPECT_FALSE(all_current);
    EXPECT_EQ(sim.OutstandingComponentReferences(), 0);
}

// A read-back the host refuses once is asked again, and so is the listing of
// the device data's fields that picks the channel it is read through: a
// written field is never called not retained for a refusal.
TEST_F(FieldWriteTest, AReadbackRefusedOnceVerifiesTheField) {
    struct Case {
        const char* name;
        // A pointer to the counter to set, so that both kinds of refusal run through the same
        // body.
        int VWSim::SimFaults::*refusals;
    };
    for (const Case& c : {Case{"the value's read", &VWSim::SimFaults::field_read_failures},
                          Case{"the data's field listing", &VWSim::SimFaults::field_list_failures}}) {
        SCOPED_TRACE(c.name);
        // The record holds FOH on purpose. If a refused listing made the read-back turn to the
        // record, it would find FOH in place of Pipe 2 and call the field not retained.
        const auto device = AddDevice("U-1", DeviceOptions().Set("Position", "FOH").DeviceData({{"Position", "Pipe 2"}}));
        const FixturePayload payload = MappedPayload({{"Position", "Pipe 2"}});
        std::vector<FieldApplyResult> results = {{"Position", FieldStatus::Applied, "Pipe 2", "", "", false}};
        std::vector<std::string> failed;
        sim.Faults().*c.refusals = 1;
        // The flag is optional: null here, where only the entry and the failed list matter.
        VerifyFieldReadback(sim, device, payload, results, failed, nullptr);
        EXPECT_EQ(WireText(results[0].status), "applied") << results[0].message;
        EXPECT_EQ(results[0].observed_value, "Pipe 2");
        EXPECT_TRUE(failed.empty());
        sim.Objects().DeleteObject(device);
    }
}

TEST_F(FieldWriteTest, ReadbackOfVerifiedFieldsKeepsTheFlag) {
    const auto device = AddDevice("U-1", DeviceOptions().Set("Purpose", "Wash"));
    const FixturePayload payload = MappedPayload({{"Purpose", "Wash"}});
    std::vector<FieldApplyResult> results = {{"Purpose", FieldStatus::Applied, "Wash", "", "", false}};
    std::vector<std::string> failed;
    // The read-back only ever has to lower this flag, so it starts true and a confirmed field
    // leaves it so.
    bool all_current = true;
    VerifyFieldReadback(sim, device, payload, results, failed, &all_current);
    EXPECT_EQ(WireText(results[0].status), "applied");
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(all_current);
    // Without an object there is nothing to read, and the entry keeps the status it had.
    VerifyFieldReadback(sim, VWSdk::kNoObject, payload, results, failed, &all_current);
    EXPECT_EQ(WireText(results[0].status), "applied");
}

}  // namespace
}  // namespace RGSync::testing

namespace RGSync::testing {
namespace {

// A field the device has, whose read the host refuses once while the
// instruction is applied, is written all the same: the show is never told
// the device lacks it.
TEST_F(FieldWriteTest, AFieldReadRefusedOnceIsWrittenNotReportedMissing) {
    const auto device = AddDevice("U-1", DeviceOptions().Set("Purpose", "Wash"));
    // The count covers a single read, so the repeat within the same Apply gets through and the
    // write can go ahead.
    sim.Faults().field_read_failures = 1;
    const ApplyResult result = Apply({Update("U-1", {{"Purpose", "Spot"}})});
    ASSERT_EQ(result.instruction_results.size(), 1u);
    ASSERT_EQ(result.instruction_results[0].fields.size(), 1u);
    // Rules out only the one wrong answer, whatever other status is given; the drawing's own value
    // on the next line proves that the write was made.
    EXPECT_NE(WireText(result.instruction_results[0].fields[0].status), "field_missing");
    EXPECT_EQ(Param(device, "Purpose"), "Spot");
}

}  // namespace
}  // namespace RGSync::testing
