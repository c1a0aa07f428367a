#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "adapter_fixture.h"
#include "counting_host.h"
#include "host/vw2026/lighting_device_extraction.h"
#include "sdk/current_host.h"

namespace RGSyncTest {
namespace {

using RGSync::FixturePayload;
using RGSync::StringMap;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using VWSim::LightingDeviceSpec;
using VWSim::Placement;
using VWSim::SimFields;

// The mapping used where a test gives none. Its geometry keys give each device four placement
// entries, even at the origin, where they end up blank. It has no "address" key, so with it an
// absolute address comes from its own field alone.
const StringMap kMapping{
    {"channel", "Channel"},         {"absolute_address", "Absolute Address"},
    {"unit_number", "Unit Number"}, {"instrument_type", "Instrument Type"},
    {"x_coordinate", "X Location"}, {"y_coordinate", "Y Location"},
    {"z_coordinate", "Z Location"}, {"rotation", "Rotation"},
};

LightingDeviceSpec Device(std::string uuid, SimFields parameters, Placement placement = {}) {
    LightingDeviceSpec spec;
    spec.uuid = std::move(uuid);
    spec.parameters = std::move(parameters);
    spec.placement = placement;
    return spec;
}

// Gives the first payload with this UID, as a reference into the vector, which must therefore
// outlive it. When there is none, the test is marked failed and a static empty payload is
// returned, so the caller's further checks still have an object to read.
const FixturePayload& PayloadOf(const std::vector<FixturePayload>& payloads, const std::string& uid) {
    for (const auto& payload : payloads) {
        if (payload.vectorworks_uid == uid) return payload;
    }
    static const FixturePayload none;
    ADD_FAILURE() << "no payload for " << uid;
    return none;
}

// Tells a field without an entry, "<absent>", from one that was read and blanked, "". The two mean
// different things in the tests below.
std::string FieldOf(const FixturePayload& payload, const std::string& name) {
    auto it = payload.fields.find(name);
    return it != payload.fields.end() ? it->second : "<absent>";
}

std::vector<std::string> UidsOf(const std::vector<FixturePayload>& payloads) {
    std::vector<std::string> uids;
    for (const auto& payload : payloads) uids.push_back(payload.vectorworks_uid);
    return uids;
}

// The devices a walk is told to expect, kept alive with their views.
RGSync::ExpectedDeviceUuids Expecting(std::vector<std::string> uuids) {
    struct Owned {
        std::vector<std::string> uuids;
        std::vector<std::string_view> views;
    };
    auto owned = std::make_shared<Owned>();
    owned->uuids = std::move(uuids);
    // The views are made only after the strings have reached their final place: moving a short
    // string can move its characters too, which would leave a view pointing at the old ones.
    owned->views.assign(owned->uuids.begin(), owned->uuids.end());
    // This shared pointer points at the views but shares ownership of the whole Owned object, so
    // the strings live for as long as a reading holds the list.
    return RGSync::ExpectedDeviceUuids(owned, &owned->views);
}

std::vector<FixturePayload> ReadAll(RGSync::LightingDeviceExtraction& extraction, std::chrono::nanoseconds budget) {
    // The call in the condition does the work. With a zero budget each round reads one device, so
    // the loop also covers resuming between devices.
    while (!extraction.ReadSlice(budget)) {
    }
    return extraction.TakePayloads();
}

class ExtractionTest : public AdapterTest {
protected:
    // The whole reading in one slice.
    std::vector<FixturePayload> Extract(const StringMap& mapping = kMapping) {
        return ReadAll(*adapter.BeginLightingDeviceExtraction(mapping, nullptr), std::chrono::hours{1});
    }
};

TEST_F(ExtractionTest, EmptyDrawingGivesNothing) {
    EXPECT_THAT(Extract(), IsEmpty());
    EXPECT_THAT(adapter.ExtractAllLightingDeviceFieldNames(), IsEmpty());
}

TEST_F(ExtractionTest, ReadsMappedFieldsPlacementIdentityAndNumbers) {
    LightingDeviceSpec spec = Device("U-1",
                                     {{"Channel", " 12 "},
                                      {"Absolute Address", "101"},
                                      {"Unit Number", "3"},
                                      {"Instrument Type", "\tSpot 575\n"},
                                      {"Unmapped", "not read"}},
                                     {1250.0, -12.5, 600.0, 45.0});
    // The fixture ID comes from an attached record rather than from a mapped field, and is trimmed
    // like the parameters: " RF-1\t" becomes "RF-1".
    spec.records.push_back({"__Rigbinder Fixture Identity", {{"Fixture Sync ID", " RF-1\t"}}});
    sim.AddLightingDevice(spec);

    const std::vector<FixturePayload> payloads = Extract();
    ASSERT_EQ(payloads.size(), 1u);
    const FixturePayload& payload = payloads[0];
    EXPECT_EQ(payload.vectorworks_uid, "U-1");
    EXPECT_EQ(payload.rigbinder_fixture_id, "RF-1");
    // Matches the whole map: text is trimmed at its ends but keeps its inner space, the placement
    // appears under the names mapped to the geometry keys, and "Unmapped" is left out.
    EXPECT_THAT(
        payload.fields,
        UnorderedElementsAre(Pair("Channel", "12"), Pair("Absolute Address", "101"), Pair("Unit Number", "3"),
                             Pair("Instrument Type", "Spot 575"), Pair("X Location", "1250"),
                             Pair("Y Location", "-12.5"), Pair("Z Location", "600"), Pair("Rotation", "45")));
    EXPECT_EQ(payload.channel, 12);
    EXPECT_EQ(payload.absolute_address, 101);
    EXPECT_TRUE(payload.instruction_id.empty());
    EXPECT_TRUE(payload.values.empty());
    EXPECT_TRUE(payload.field_hash.empty());  // the controller computes it
}

TEST_F(ExtractionTest, EmptyMappingGivesOnlyTheUidAndTheIdentity) {
    // The device has a channel and stands away from the origin, so the empty fields map shows that
    // neither is reported without a mapped name to put it under. The channel number is found
    // through the mapping as well, hence nothing there either.
    sim.AddLightingDevice(Device("U-1", {{"Channel", "12"}}, {100, 200, 0, 90}));
    const auto payloads = Extract({});
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].vectorworks_uid, "U-1");
    EXPECT_THAT(payloads[0].fields, IsEmpty());
    EXPECT_EQ(payloads[0].channel, std::nullopt);
    EXPECT_EQ(payloads[0].absolute_address, std::nullopt);
}

// The source is chosen for each field on its own, not once for the device: a component that lists
// some names does not hide the others on the parametric record. A name found in neither source
// gets no entry, rather than an empty one.
TEST_F(ExtractionTest, LightingDeviceDataComesBeforeTheParametricRecord) {
    LightingDeviceSpec spec = Device("U-1", {{"Channel", "99"}, {"Unit Number", "7"}});
    spec.device_data = SimFields{{"Channel", "12"}, {"Instrument Type", "Profile"}};
    sim.AddLightingDevice(spec);

    const auto payloads = Extract();
    ASSERT_EQ(payloads.size(), 1u);
    const FixturePayload& payload = payloads[0];
    EXPECT_EQ(FieldOf(payload, "Channel"), "12");     // listed by the component
    EXPECT_EQ(FieldOf(payload, "Unit Number"), "7");  // only on the parametric record
    EXPECT_EQ(FieldOf(payload, "Instrument Type"), "Profile");
    EXPECT_EQ(FieldOf(payload, "Absolute Address"), "<absent>");  // neither has it

    // Without the component every field comes from the parametric record.
    sim.Faults().device_data_component_missing = true;
    EXPECT_EQ(FieldOf(Extract()[0], "Channel"), "99");
}

// Each device's own listing decides, whatever the device before it listed.
TEST_F(ExtractionTest, EachDeviceReadsFromWhereItsOwnDataListsTheField) {
    LightingDeviceSpec first = Device("U-1", {{"Channel", "99"}});
    first.device_data = SimFields{{"Channel", "12"}, {"Instrument Type", "Profile"}};
    LightingDeviceSpec second = Device("U-2", {{"Channel", "98"}, {"Instrument Type", "Wash"}});
    second.device_data = SimFields{{"Instrument Type", "Spot"}, {"Channel", "13"}};
    LightingDeviceSpec third = Device("U-3", {{"Channel", "97"}, {"Instrument Type", "Wash"}});
    third.device_data = SimFields{{"Unit Number", "5"}};
    LightingDeviceSpec fourth = first;
    fourth.uuid = "U-4";
    for (const auto& spec : {first, second, third, fourth}) sim.AddLightingDevice(spec);

    const auto payloads = Extract();
    EXPECT_EQ(FieldOf(PayloadOf(payloads, "U-1"), "Channel"), "12");
    EXPECT_EQ(FieldOf(PayloadOf(payloads, "U-2"), "Channel"), "13");  // listed elsewhere
    EXPECT_EQ(FieldOf(PayloadOf(payloads, "U-2"), "Instrument Type"), "Spot");
    EXPECT_EQ(FieldOf(PayloadOf(payloads, "U-3"), "Channel"), "97");  // not listed: the record
    EXPECT_EQ(FieldOf(PayloadOf(payloads, "U-3"), "Instrument Type"), "Wash");
    EXPECT_EQ(FieldOf(PayloadOf(payloads, "U-3"), "Unit Number"), "5");
    EXPECT_EQ(FieldOf(PayloadOf(payloads, "U-4"), "Channel"), "12");
}

// A geometry field the placement writes over is not read; one it may keep
// (a zero coordinate) is.
TEST_F(ExtractionTest, FieldsThePlacementWritesOverAreNotRead) {
    sim.AddLightingDevice(Device(
        "U-1", {{"X Location", "150"}, {"Y Location", "7"}, {"Z Location", ""}, {"Rotation", "10"}},
        {250.0, 0.0, 0.0, 30.0}));
    CountingHost counting(sim);
    VWSdk::ScopedCurrentHost counted(&counting);
    const auto payloads = Extract();
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(counting.ParameterReads().count("X Location"), 0u);
    EXPECT_EQ(counting.ParameterReads().count("Rotation"), 0u);
    EXPECT_EQ(counting.ParameterReads().at("Y Location"), 1);
    EXPECT_EQ(counting.ParameterReads().at("Z Location"), 1);
    EXPECT_EQ(FieldOf(payloads[0], "X Location"), "250");
    EXPECT_EQ(FieldOf(payloads[0], "Y Location"), "7");
    EXPECT_EQ(FieldOf(payloads[0], "Z Location"), "");
    EXPECT_EQ(FieldOf(payloads[0], "Rotation"), "30");
}

TEST_F(ExtractionTest, FieldThatTwoKeysMapToIsReadOnce) {
    sim.AddLightingDevice(Device("U-1", {{"Channel", "12"}, {"Unit Number", "4"}}));
    CountingHost counting(sim);
    const StringMap mapping{{"channel", "Channel"},
                            {"absolute_address", "Channel"},
                            {"unit_number", "Unit Number"},
                            {"empty", ""}};

    VWSdk::ScopedCurrentHost counted(&counting);
    const auto payloads = Extract(mapping);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_THAT(counting.ParameterReads(), UnorderedElementsAre(Pair("Channel", 1), Pair("Unit Number", 1)));
    EXPECT_EQ(payloads[0].channel, 12);
    EXPECT_EQ(payloads[0].absolute_address, 12);
    EXPECT_THAT(payloads[0].fields, UnorderedElementsAre(Pair("Channel", "12"), Pair("Unit Number", "4")));
}

// The reported text and the number follow separate rules. "1.5" is kept as text while the number
// is 1, and "2147483648" is kept as text though it is too large to give a number. "0.9" is below
// 1, so it is blanked and gives no number.
TEST_F(ExtractionTest, PlaceholderZerosAreBlankedAndChannelsMustBePositive) {
    struct Case {
        std::string channel_text;
        std::string reported;
        std::optional<int32_t> channel;
    };
    const std::vector<Case> cases{
        {"0", "", std::nullopt},
        {"-5", "", std::nullopt},
        {"0.9", "", std::nullopt},
        {"0.000", "", std::nullopt},
        {"", "", std::nullopt},
        {"12abc", "12abc", 12},
        {"12", "12", 12},
        {"1.5", "1.5", 1},
        {"+7", "+7", 7},
        {"abc", "abc", std::nullopt},
        {"2147483647", "2147483647", 2147483647},
        {"2147483648", "2147483648", std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        sim.AddLightingDevice(Device("U-" + std::to_string(i), {{"Channel", cases[i].channel_text}}));
    }
    const auto payloads = Extract();
    ASSERT_EQ(payloads.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].channel_text);
        const FixturePayload& payload = PayloadOf(payloads, "U-" + std::to_string(i));
        EXPECT_EQ(FieldOf(payload, "Channel"), cases[i].reported);
        EXPECT_EQ(payload.channel, cases[i].channel);
    }
}

TEST_F(ExtractionTest, AbsoluteAddressFallsBackToTheAddress) {
    sim.AddLightingDevice(Device("only-address", {{"Address", "101"}}));
    sim.AddLightingDevice(Device("blank-absolute", {{"Absolute Address", "0"}, {"Address", "102"}}));
    sim.AddLightingDevice(Device("both", {{"Absolute Address", "513"}, {"Address", "1"}}));
    sim.AddLightingDevice(Device("neither", {{"Absolute Address", "-1"}, {"Address", "0"}}));

    // The "address" key alone is enough to fill absolute_address.
    const auto address_only = Extract({{"address", "Address"}});
    EXPECT_EQ(PayloadOf(address_only, "only-address").absolute_address, 101);

    // With both keys mapped, the absolute address wins when it is positive: 513 over 1. A 0 does
    // not count, so the second device takes 102 from its address. With -1 and 0 there is no number
    // at all, and the zero address is reported blank.
    const auto payloads = Extract({{"absolute_address", "Absolute Address"}, {"address", "Address"}});
    EXPECT_EQ(PayloadOf(payloads, "only-address").absolute_address, 101);
    EXPECT_EQ(PayloadOf(payloads, "blank-absolute").absolute_address, 102);
    EXPECT_EQ(PayloadOf(payloads, "both").absolute_address, 513);
    EXPECT_EQ(PayloadOf(payloads, "neither").absolute_address, std::nullopt);
    EXPECT_EQ(FieldOf(PayloadOf(payloads, "neither"), "Address"), "");
}

// A zero coordinate gives way to text already read, while any other replaces it: x 0 leaves "150",
// x 250 turns it into "250". Where no usable text was read, the zero is written and then blanked,
// so the entry exists but is empty. A coordinate of 4e-7 counts as zero. Negative values are
// ordinary coordinates, so -0.5 is reported as it is.
TEST_F(ExtractionTest, ZeroCoordinateNeverReplacesAValueAlreadyRead) {
    struct Case {
        const char* uid;
        double x;
        std::optional<std::string> field_text;  // nothing: the object has no such parameter
        std::string reported;
    };
    const std::vector<Case> cases{
        {"origin-150", 0.0, "150", "150"},
        {"origin-empty", 0.0, "", ""},  // receives 0, then blanked
        {"origin-blank", 0.0, " \t", ""},
        {"origin-absent", 0.0, std::nullopt, ""},  // receives 0, then blanked
        {"origin-text", 0.0, "stage left", "stage left"},
        {"origin-zero", 0.0, "0.0", ""},
        {"origin-tiny", 0.0, "0.0000001", ""},
        {"near-origin", 4e-7, "150", "150"},
        {"moved", 250.0, "150", "250"},
        {"moved-negative", -0.5, "", "-0.5"},
    };
    for (const auto& c : cases) {
        SimFields parameters;
        if (c.field_text) parameters.push_back({"X Location", *c.field_text});
        sim.AddLightingDevice(Device(c.uid, parameters, {c.x, 0.0, 0.0, 0.0}));
    }
    const auto payloads = Extract();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(FieldOf(PayloadOf(payloads, c.uid), "X Location"), c.reported);
    }
}

// The result lies from -180 up to but not including 180: 270 becomes 270 - 360 = -90, and 180
// becomes -180. Unlike a coordinate, a zero rotation does replace the text already read: each
// device carries "999", yet 0 and 360 come out blank. Values are rounded to six decimals.
TEST_F(ExtractionTest, RotationIsReportedNormalised) {
    struct Case {
        double rotation;
        std::string reported;
    };
    const std::vector<Case> cases{{270, "-90"},   {90, "90"},   {180, "-180"},
                                  {-180, "-180"}, {300, "-60"}, {45, "45"},
                                  {0, ""},        {360, ""},    {12.3456789, "12.345679"}};
    for (size_t i = 0; i < cases.size(); ++i) {
        sim.AddLightingDevice(
            Device("R-" + std::to_string(i), {{"Rotation", "999"}}, {1, 2, 3, cases[i].rotation}));
    }
    const auto payloads = Extract();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].rotation);
        EXPECT_EQ(FieldOf(PayloadOf(payloads, "R-" + std::to_string(i)), "Rotation"), cases[i].reported);
    }
}

// An object whose UUID the host gives as empty carries none and is left
// out; one whose UUID query the host answers with failure is there all the
// same, and the reading fails rather than report it gone.
TEST_F(ExtractionTest, ADeviceWithAnEmptyUuidIsLeftOutAndAFailedUuidQueryFailsTheReading) {
    const auto empty_uuid = sim.AddLightingDevice(Device("", {{"Channel", "2"}}));
    sim.AddLightingDevice(Device("U-3", {{"Channel", "3"}, {"Unit Number", "30"}}, {5, 0, 0, 0}));
    sim.AddLightingDevice(Device("U-4", {{"Channel", "4"}, {"Unit Number", "40"}}));
    sim.Faults().uuid_query_of[empty_uuid] = VWSim::UuidFault::AnswersEmpty;

    // Refused field reads: refused_reads_test.cpp.
    const auto payloads = Extract();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(FieldOf(PayloadOf(payloads, "U-3"), "X Location"), "5");
    EXPECT_EQ(PayloadOf(payloads, "U-3").channel, 3);
    EXPECT_EQ(PayloadOf(payloads, "U-4").channel, 4);

    const auto no_uuid = sim.AddLightingDevice(Device("", {{"Channel", "1"}}));
    sim.Faults().uuid_query_of[no_uuid] = VWSim::UuidFault::Fails;
    EXPECT_THROW(Extract(), VWSdk::HostError);
    auto walked = adapter.BeginLightingDeviceExtraction(kMapping, Expecting({"U-3"}));
    EXPECT_THROW(ReadAll(*walked, {}), VWSdk::HostError);
}

// Every device has a placement: one that cannot be read is read again, and
// when that fails too the reading raises, rather than send the device
// without its coordinates (the service would blank them).
TEST_F(ExtractionTest, APlacementReadThatFailsTwiceFailsTheReading) {
    sim.AddLightingDevice(Device("U-1", {{"Channel", "1"}}, {5, 6, 0, 0}));
    sim.Faults().placement_read_failures = 1;
    const auto payloads = Extract();
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(FieldOf(payloads[0], "X Location"), "5");
    EXPECT_EQ(FieldOf(payloads[0], "Channel"), "1");

    sim.Faults().placement_read_failures = 2;
    EXPECT_THROW(Extract(), VWSdk::HostError);
}

// A device left out of a reading is taken for deleted, and the show drops
// it. A UUID read that the host refuses is asked again, and a second refusal
// fails the reading, whether it lists the devices (one pass or in slices) or
// walks the drawing.
TEST_F(ExtractionTest, AUuidReadThatFailsTwiceFailsTheReading) {
    sim.AddLightingDevice(Device("U-1", {{"Channel", "1"}}));
    sim.AddLightingDevice(Device("U-2", {{"Channel", "2"}}));
    const std::vector<std::function<std::vector<FixturePayload>()>> readings = {
        [&] { return Extract(); },
        [&] { return ReadAll(*adapter.BeginLightingDeviceExtraction(kMapping, nullptr), {}); },
        [&] { return ReadAll(*adapter.BeginLightingDeviceExtraction(kMapping, Expecting({"U-1"})), {}); },
    };
    for (size_t index = 0; index < readings.size(); ++index) {
        sim.Faults().uuid_read_failures = 1;
        EXPECT_THAT(UidsOf(readings[index]()), ElementsAre("U-1", "U-2")) << index;
        sim.Faults().uuid_read_failures = 2;
        EXPECT_THROW(readings[index](), VWSdk::HostError) << index;
        sim.Faults().uuid_read_failures = 0;
    }
}

TEST_F(ExtractionTest, RepeatedExtractionGivesTheSamePayloads) {
    // The devices are mixed on purpose: those with an even index also have component data, and the
    // first has a zero channel, x and rotation, so blanked values are covered as well. The hash is
    // compared because the stored fixture states keep one, and an untouched device has to give the
    // same one again.
    for (int i = 0; i < 5; ++i) {
        LightingDeviceSpec spec =
            Device("U-" + std::to_string(i),
                   {{"Channel", std::to_string(i)}, {"Unit Number", "u" + std::to_string(i)}},
                   {i * 100.0, 50.0, 0.0, i * 30.0});
        if (i % 2 == 0) spec.device_data = SimFields{{"Instrument Type", "Type " + std::to_string(i)}};
        sim.AddLightingDevice(spec);
    }
    const auto first = Extract();
    const auto second = Extract();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].vectorworks_uid, second[i].vectorworks_uid);
        EXPECT_EQ(first[i].fields, second[i].fields);
        EXPECT_EQ(RGSync::ComputeFieldHash(first[i]), RGSync::ComputeFieldHash(second[i]));
        EXPECT_EQ(first[i].channel, second[i].channel);
    }
}

// Names are trimmed before they are compared, so " Unit Number " and "Unit Number" are one, and
// names that are empty or only white space are dropped. Where a device has component data, its
// names come from there, which is why "Parametric Only" is not listed.
TEST_F(ExtractionTest, FieldNamesAreListedOnceAndSortedIgnoringCase) {
    LightingDeviceSpec with_data = Device("U-1", {{"Parametric Only", "x"}});
    with_data.device_data = SimFields{{" Unit Number ", ""}, {"channel", ""}, {"", ""}, {"Zoom", ""}};
    sim.AddLightingDevice(with_data);
    sim.AddLightingDevice(
        Device("U-2", {{"absolute Address", ""}, {"Unit Number", ""}, {"\t", ""}, {"Beam", ""}}));
    sim.AddLightingDevice(Device("U-3", {{"Unit Number", ""}, {"Beam Angle", ""}}));

    EXPECT_THAT(adapter.ExtractAllLightingDeviceFieldNames(),
                ElementsAre("absolute Address", "Beam", "Beam Angle", "channel", "Unit Number", "Zoom"));

    // Names that differ only in case are both kept.
    sim.AddLightingDevice(Device("U-4", {{"Channel", ""}}));
    const auto names = adapter.ExtractAllLightingDeviceFieldNames();
    ASSERT_EQ(names.size(), 7u);
    // "channel" and "Channel" compare as equal in this order, so which of them comes first is not
    // fixed. Only their two places, after "Beam Angle" and before "Unit Number", are.
    EXPECT_THAT((std::vector<std::string>{names[3], names[4]}), UnorderedElementsAre("channel", "Channel"));
}

TEST_F(ExtractionTest, ExtractionWithoutAHostRaisesRatherThanReportingAnEmptyDrawing) {
    sim.AddLightingDevice(Device("U-1", {}));
    // Takes the current host away for the rest of the test. An empty result here would look like a
    // drawing whose devices had all been deleted, so both readings have to raise.
    VWSdk::ScopedCurrentHost none{nullptr};
    EXPECT_THROW(Extract(), VWSdk::HostError);
    EXPECT_THROW(adapter.ExtractAllLightingDeviceFieldNames(), VWSdk::HostError);
}

TEST_F(ExtractionTest, AppliedChangesAreWhatTheNextExtractionReads) {
    sim.AddLightingDevice(Device("U-1", {{"Channel", "12"}, {"Unit Number", "1"}}));
    FixturePayload update;
    update.instruction_id = "i-1";
    update.vectorworks_uid = "U-1";
    update.operation = "update_fields";
    update.values = {{"Channel", "14"}};
    FixturePayload missing = update;
    missing.instruction_id = "i-2";
    missing.vectorworks_uid = "U-404";

    const RGSync::ApplyResult result = adapter.ApplyFixtures({update, missing});
    EXPECT_EQ(CountOutcomes(result).applied, 1u);
    EXPECT_EQ(CountOutcomes(result).not_found, 1u);
    ASSERT_EQ(result.instruction_results.size(), 2u);
    EXPECT_EQ(result.instruction_results[0].instruction_id, "i-1");
    EXPECT_EQ(WireText(result.instruction_results[1].status), "object_missing");

    EXPECT_EQ(Extract()[0].channel, 14);
    EXPECT_EQ(adapter.ApplyFixtures({}).instruction_results.size(), 0u);
}

// Names that differ only in case are equal, so neither is less than the other; a sort needs that
// to be consistent. Lower-casing, not upper-casing, decides where '_' goes: its code 95 is below
// 'b' at 98 but above 'B' at 66. Bytes compare as unsigned, so 0xC3 (195) comes after 'z' (122),
// where a signed comparison would put it first.
TEST(CaseInsensitiveOrder, ComparesLowerCasedBytesWithShorterPrefixFirst) {
    EXPECT_TRUE(RGSync::LessIgnoringCase("beam", "Beam Angle"));
    EXPECT_TRUE(RGSync::LessIgnoringCase("Apple", "banana"));
    EXPECT_FALSE(RGSync::LessIgnoringCase("Zoom", "apple"));
    EXPECT_FALSE(RGSync::LessIgnoringCase("ABC", "abc"));
    EXPECT_FALSE(RGSync::LessIgnoringCase("abc", "ABC"));
    EXPECT_TRUE(RGSync::LessIgnoringCase("Z", "\xC3\x84"));  // bytes above ASCII sort after letters
    EXPECT_TRUE(RGSync::LessIgnoringCase("_a", "b"));        // '_' < 'b' once lower-cased
}

}  // namespace
}  // namespace RGSyncTest

namespace RGSyncTest {
namespace {

// With no budget every slice reads one device, so the drawing can change
// between any two of them.
TEST_F(ExtractionTest, SlicesReadEachDeviceWholeAndSkipWhatVanishedBeforeItsTurn) {
    sim.AddLightingDevice(Device("U-1", {{"Channel", "1"}}));
    const VWSdk::ObjectHandle second = sim.AddLightingDevice(Device("U-2", {{"Channel", "2"}}));
    const VWSdk::ObjectHandle third = sim.AddLightingDevice(Device("U-3", {{"Channel", "3"}}));
    sim.AddLightingDevice(Device("U-4", {{"Channel", "4"}}));

    auto extraction = adapter.BeginLightingDeviceExtraction(kMapping, nullptr);
    ASSERT_FALSE(extraction->ReadSlice(std::chrono::nanoseconds{0}));  // U-1
    sim.Objects().DeleteObject(second);
    sim.Records().WriteParameter(third, "Channel", "33");
    sim.AddLightingDevice(Device("U-5", {{"Channel", "5"}}));  // ahead of the walk: read now
    while (!extraction->ReadSlice(std::chrono::nanoseconds{0})) {
    }
    const std::vector<FixturePayload> payloads = extraction->TakePayloads();
    EXPECT_THAT(UidsOf(payloads), ElementsAre("U-1", "U-3", "U-4", "U-5"));
    EXPECT_EQ(PayloadOf(payloads, "U-3").channel, 33) << "read at its slice, after the edit";

    // A generous budget reads the same drawing as the one-pass extraction.
    // The payloads are made from what the slices read, with no host at hand
    // (the sync worker makes them, off the main thread).
    extraction = adapter.BeginLightingDeviceExtraction(kMapping, nullptr);
    EXPECT_TRUE(extraction->ReadSlice(std::chrono::seconds{60}));
    std::vector<FixturePayload> sliced;
    {
        VWSdk::ScopedCurrentHost no_host(nullptr);
        sliced = extraction->TakePayloads();
    }
    const std::vector<FixturePayload> whole = Extract();
    ASSERT_EQ(sliced.size(), whole.size());
    for (size_t index = 0; index < whole.size(); ++index) {
        EXPECT_EQ(sliced[index].vectorworks_uid, whole[index].vectorworks_uid);
        EXPECT_EQ(sliced[index].rigbinder_fixture_id, whole[index].rigbinder_fixture_id);
        EXPECT_EQ(sliced[index].fields, whole[index].fields);
        EXPECT_EQ(sliced[index].channel, whole[index].channel);
        EXPECT_EQ(sliced[index].absolute_address, whole[index].absolute_address);
    }
}

// The host finds one object for a UUID: a UUID two objects share (a pasted
// copy) is one device to the sync core and is read once.
TEST_F(ExtractionTest, SlicesReadAUuidSharedByTwoObjectsOnce) {
    sim.AddLightingDevice(Device("U-1", {{"Channel", "1"}}));
    sim.AddLightingDevice(Device("U-1", {{"Channel", "2"}}));
    auto extraction = adapter.BeginLightingDeviceExtraction(kMapping, nullptr);
    while (!extraction->ReadSlice(std::chrono::nanoseconds{0})) {
    }
    EXPECT_THAT(UidsOf(extraction->TakePayloads()), ElementsAre("U-1"));
}

// Walking the drawing visits what the criteria search visits, in its order:
// every layer, sheet layers too, and groups within groups, but nothing inside
// a symbol definition; one device per slice or all in one.
TEST_F(ExtractionTest, AWalkInSlicesReadsWhatTheListingReads) {
    const VWSdk::ObjectHandle design = sim.AddDesignLayer("Rig");
    const VWSdk::ObjectHandle sheet = sim.AddSheetLayer("Sheet");
    sim.AddLightingDevice(Device("U-1", {{"Channel", "1"}}));
    const VWSdk::ObjectHandle group = sim.AddGroup(design);
    sim.AddRectangle(group, {});
    LightingDeviceSpec grouped = Device("U-2", {{"Channel", "2"}});
    grouped.group = group;
    sim.AddLightingDevice(grouped);
    sim.AddGroup(group);  // an empty group on the way
    LightingDeviceSpec nested = Device("U-3", {{"Channel", "3"}});
    nested.group = sim.AddGroup(group);
    sim.AddLightingDevice(nested);
    sim.AddRectangle(design, {});
    LightingDeviceSpec on_sheet = Device("U-4", {{"Channel", "4"}});
    on_sheet.layer = "Sheet";
    sim.AddLightingDevice(on_sheet);
    sim.AddRectangle(sheet, {});
    LightingDeviceSpec in_symbol = Device("U-5", {{"Channel", "5"}});
    in_symbol.group = sim.AddGroup(sim.AddSymbolDefinition("Spot", {}));
    sim.AddLightingDevice(in_symbol);
    LightingDeviceSpec last = Device("U-6", {{"Channel", "6"}});
    last.layer = "Rig";
    sim.AddLightingDevice(last);

    std::vector<std::string> searched;
    for (const VWSdk::ObjectHandle device : sim.LightingDevices())
        searched.push_back(sim.Objects().GetObjectUuid(device).value_or(""));
    ASSERT_THAT(searched, ElementsAre("U-1", "U-2", "U-3", "U-6", "U-4"));
    const std::vector<FixturePayload> whole = Extract();
    for (const auto budget : {std::chrono::nanoseconds{0}, std::chrono::nanoseconds{std::chrono::seconds{60}}}) {
        auto extraction = adapter.BeginLightingDeviceExtraction(
            kMapping, Expecting({"U-1", "U-2", "U-3", "U-4", "U-6", "U-5"}));
        const std::vector<FixturePayload> walked = ReadAll(*extraction, budget);
        ASSERT_EQ(UidsOf(walked), searched) << budget.count();
        for (size_t index = 0; index < whole.size(); ++index) {
            EXPECT_EQ(walked[index].fields, whole[index].fields);
            EXPECT_EQ(walked[index].channel, whole[index].channel);
        }
    }
}

// The drawing changes between two slices of a walk: an expected device moved
// behind the walk is found by its UUID and read, one deleted or never there
// is left out, a new one behind the walk waits for the next run, and when
// the device the walk stopped at is deleted the walk starts over.
TEST_F(ExtractionTest, AWalkThatTheDrawingChangesUnderLeavesOutNoDeviceThatIsThere) {
    const VWSdk::ObjectHandle layer = sim.AddDesignLayer("Rig");
    const VWSdk::ObjectHandle front = sim.AddGroup(layer);
    auto on_rig = [&](const char* uuid, const char* channel, VWSdk::ObjectHandle group = VWSdk::kNoObject) {
        LightingDeviceSpec spec = Device(uuid, {{"Channel", channel}});
        spec.layer = "Rig";
        spec.group = group;
        sim.AddLightingDevice(spec);
    };
    for (const char* uuid : {"U-1", "U-2", "U-3", "U-4"}) on_rig(uuid, "1");

    auto extraction = adapter.BeginLightingDeviceExtraction(
        kMapping, Expecting({"U-1", "U-2", "U-3", "U-4", "U-gone"}));
    ASSERT_FALSE(extraction->ReadSlice(std::chrono::nanoseconds{0}));  // U-1
    sim.Objects().DeleteObject(sim.Objects().FindObjectByUuid("U-2"));
    sim.Objects().DeleteObject(sim.Objects().FindObjectByUuid("U-3"));
    on_rig("U-3", "33", front);
    on_rig("U-new", "9", front);
    std::vector<FixturePayload> payloads = ReadAll(*extraction, std::chrono::nanoseconds{0});
    EXPECT_THAT(UidsOf(payloads), ElementsAre("U-1", "U-4", "U-3"));
    EXPECT_EQ(PayloadOf(payloads, "U-3").channel, 33);

    extraction = adapter.BeginLightingDeviceExtraction(kMapping, Expecting({"U-1", "U-3", "U-4", "U-new"}));
    ASSERT_FALSE(extraction->ReadSlice(std::chrono::nanoseconds{0}));  // U-3, in the group
    sim.Objects().DeleteObject(sim.Objects().FindObjectByUuid("U-3"));
    payloads = ReadAll(*extraction, std::chrono::nanoseconds{0});
    EXPECT_THAT(UidsOf(payloads), ElementsAre("U-new", "U-1", "U-4")) << "read again from the start";

    // A drawing that loses the device the walk stopped at after every slice
    // is listed in one callback after a few restarts, and the reading ends.
    on_rig("U-7", "7");
    on_rig("U-8", "8");
    extraction = adapter.BeginLightingDeviceExtraction(kMapping, Expecting({"U-1", "U-4", "U-new"}));
    while (!extraction->ReadSlice(std::chrono::nanoseconds{0})) {
        const VWSdk::ObjectHandle first = sim.Objects().FirstMember(front) != VWSdk::kNoObject
                                              ? sim.Objects().FirstMember(front)
                                              : sim.Objects().NextObject(front);
        if (first != VWSdk::kNoObject) sim.Objects().DeleteObject(first);
    }
    EXPECT_THAT(UidsOf(extraction->TakePayloads()), ElementsAre("U-8"));
}

// A device the walk is not told to expect (one the show has just created)
// must still be read when the drawing changes around the walk, and a pasted
// copy sharing a UUID must not make the walk jump ahead. The simulated host
// moves a device by deleting it and adding it again with its UUID.
TEST_F(ExtractionTest, AWalkMeetsEveryDeviceThatStaysInTheDrawing) {
    struct Case {
        const char* name;
        // Lays out the drawing; the walk expects U-1, U-2 and U-3.
        std::function<void()> layout;
        int slices_before_change;
        std::function<void()> change;  // made between two slices, and noted
    };
    auto add = [&](const char* uuid, const char* layer) {
        LightingDeviceSpec spec = Device(uuid, {{"Channel", "1"}});
        spec.layer = layer;
        sim.AddLightingDevice(spec);
    };
    auto move = [&](const char* uuid, const char* layer) {
        sim.Objects().DeleteObject(sim.Objects().FindObjectByUuid(uuid));
        add(uuid, layer);
    };
    const std::vector<Case> cases = {
        {"moved behind the walk",
         [&] {
             add("U-1", "A"), add("U-2", "B"), add("U-3", "B"), add("U-created", "D");
         },
         2, [&] { move("U-created", "A"); }},
        {"the device the walk stopped at moved on",
         [&] {
             add("U-1", "A"), add("U-created", "A"), add("U-2", "B"), add("U-3", "B");
         },
         1, [&] { move("U-1", "B"); }},
        {"a pasted copy ahead of its original",
         [&] {
             add("U-1", "B"), add("U-2", "B"), add("U-3", "B");
             add("U-1", "A"), add("U-created", "A");
         },
         0, nullptr},
    };
    for (const Case& c : cases) {
        sim.NewDocument(false);
        for (const char* layer : {"A", "B", "D"}) sim.AddDesignLayer(layer);
        c.layout();
        auto extraction = adapter.BeginLightingDeviceExtraction(kMapping, Expecting({"U-1", "U-2", "U-3"}));
        for (int slice = 0; slice < c.slices_before_change; ++slice)
            ASSERT_FALSE(extraction->ReadSlice(std::chrono::nanoseconds{0})) << c.name;
        if (c.change) {
            c.change();
            extraction->NoteDrawingChanged();
        }
        EXPECT_THAT(UidsOf(ReadAll(*extraction, std::chrono::nanoseconds{0})),
                    UnorderedElementsAre("U-1", "U-2", "U-3", "U-created"))
            << c.name;
    }
}

}  // namespace
}  // namespace RGSyncTest

namespace RGSyncTest {
namespace {

// A drawing that keeps changing under the walk is listed instead. A device
// deleted and brought back by an undo while the listing is read (both noted
// before the last slice) is in the drawing when the reading ends: it is read,
// whether or not the walk was told to expect it, and so is a whole layer of
// devices deleted and brought back.
TEST_F(ExtractionTest, AListingReadsADeviceWhoseDeletionIsUndoneDuringTheSlices) {
    struct Case {
        const char* name;
        bool whole_layer;
        bool expected;
    };
    for (const Case c : {Case{"a device", false, false}, Case{"a device, expected", false, true},
                         Case{"a layer", true, false}, Case{"a layer, expected", true, true}}) {
        SCOPED_TRACE(c.name);
        sim.NewDocument(false);
        sim.AddDesignLayer("A");
        const VWSdk::ObjectHandle layer_b = sim.AddDesignLayer("B");
        sim.AddDesignLayer("C");
        for (const auto& [uuid, layer] : std::vector<std::pair<std::string, std::string>>{
                 {"U-1", "A"}, {"U-2", "A"}, {"U-3", "B"}, {"U-4", "B"}, {"U-5", "C"}}) {
            LightingDeviceSpec spec = Device(uuid, {{"Channel", "1"}});
            spec.layer = layer;
            sim.AddLightingDevice(spec);
        }
        auto extraction = adapter.BeginLightingDeviceExtraction(
            kMapping, c.expected ? Expecting({"U-1", "U-2", "U-3", "U-4", "U-5"}) : nullptr);
        const auto slice = [&] { return extraction->ReadSlice(std::chrono::nanoseconds{0}); };
        ASSERT_FALSE(slice());
        // A change after every slice: the walk starts over until the devices
        // are listed instead (one device read per slice from then on).
        for (int restart = 0; restart < 4; ++restart) {
            extraction->NoteDrawingChanged();
            ASSERT_FALSE(slice());
        }
        ASSERT_FALSE(slice());  // U-2; U-1 was read with the listing
        sim.DeleteUndoably(c.whole_layer ? layer_b : sim.Objects().FindObjectByUuid("U-3"));
        extraction->NoteDrawingChanged();
        ASSERT_FALSE(slice());  // U-3
        ASSERT_FALSE(slice());  // U-4
        sim.UndoDeletion();
        extraction->NoteDrawingChanged();
        EXPECT_THAT(UidsOf(ReadAll(*extraction, std::chrono::nanoseconds{0})),
                    UnorderedElementsAre("U-1", "U-2", "U-3", "U-4", "U-5"));
    }
}

}  // namespace
}  // namespace RGSyncTest

namespace RGSyncTest {
namespace {

// However many other objects lie between two devices, a slice ends within
// its budget: with none, the walk steps over a few hundred objects per
// slice, and still meets both devices.
TEST_F(ExtractionTest, AWalkSliceEndsAmongOtherObjectsAndGoesOnFromThere) {
    const VWSdk::ObjectHandle layer = sim.FindLayer("Design Layer-1");
    sim.AddLightingDevice(Device("U-1", {{"Channel", "1"}}));
    const VWSdk::ObjectHandle group = sim.AddGroup(layer);
    for (int index = 0; index < 1000; ++index) sim.AddRectangle(index % 2 == 0 ? layer : group, {});
    sim.AddLightingDevice(Device("U-2", {{"Channel", "2"}}));

    auto extraction = adapter.BeginLightingDeviceExtraction(kMapping, nullptr);
    int slices = 1;
    while (!extraction->ReadSlice(std::chrono::nanoseconds{0})) ++slices;
    EXPECT_GT(slices, 3);
    EXPECT_THAT(UidsOf(extraction->TakePayloads()), ElementsAre("U-1", "U-2"));

    // The object a slice ended at is gone (no change noted): the walk starts
    // over rather than go on from it.
    extraction = adapter.BeginLightingDeviceExtraction(kMapping, nullptr);
    ASSERT_FALSE(extraction->ReadSlice(std::chrono::nanoseconds{0}));  // U-1
    ASSERT_FALSE(extraction->ReadSlice(std::chrono::nanoseconds{0}));  // among the rectangles
    sim.Objects().DeleteObject(group);
    EXPECT_THAT(UidsOf(ReadAll(*extraction, std::chrono::nanoseconds{0})), ElementsAre("U-1", "U-2"));
}

// The weekly catalog gathered one device per slice is the catalog gathered
// at once; a device gone before its slice offers nothing.
TEST_F(ExtractionTest, TheFieldCatalogInSlicesGathersWhatTheDevicesOffer) {
    LightingDeviceSpec with_data = Device("U-1", {{"Parametric Only", "x"}});
    with_data.device_data = SimFields{{"Zoom", ""}, {"channel", ""}};
    sim.AddLightingDevice(with_data);
    sim.AddLightingDevice(Device("U-2", {{"Beam", ""}, {"Unit Number", ""}}));
    const VWSdk::ObjectHandle third = sim.AddLightingDevice(Device("U-3", {{"Gone", ""}}));
    const std::vector<std::string> whole = adapter.ExtractAllLightingDeviceFieldNames();
    EXPECT_THAT(whole, ElementsAre("Beam", "channel", "Gone", "Unit Number", "Zoom"));

    auto catalog = adapter.BeginFieldCatalog();
    int slices = 1;
    while (!catalog->ReadSlice(std::chrono::nanoseconds{0})) ++slices;
    EXPECT_EQ(slices, 4) << "one device per slice, then the end of the walk";
    EXPECT_EQ(catalog->TakeNames(), whole);

    catalog = adapter.BeginFieldCatalog();
    ASSERT_FALSE(catalog->ReadSlice(std::chrono::nanoseconds{0}));  // U-1
    sim.Objects().DeleteObject(third);
    while (!catalog->ReadSlice(std::chrono::nanoseconds{0})) {
    }
    EXPECT_THAT(catalog->TakeNames(), ElementsAre("Beam", "channel", "Unit Number", "Zoom"));
}

// A slice of the catalog ends at a device its UUID finds again, never at a
// pasted copy (its UUID finds the original, behind the walk); when the device
// a slice ended at is gone, the walk starts over and asks no UUID twice, and
// the drawing's devices are all offered however often that happens.
TEST_F(ExtractionTest, TheFieldCatalogGoesOnPastCopiesAndStartsOverWhenItsDeviceIsGone) {
    const VWSdk::ObjectHandle first = sim.AddLightingDevice(Device("U-1", {{"One", ""}}));
    sim.PasteCopy(first);
    const VWSdk::ObjectHandle second = sim.AddLightingDevice(Device("U-2", {{"Two", ""}}));
    sim.AddLightingDevice(Device("U-3", {{"Three", ""}}));
    CountingHost counting(sim);
    VWSdk::ScopedCurrentHost counted(&counting);

    auto catalog = adapter.BeginFieldCatalog();
    ASSERT_FALSE(catalog->ReadSlice(std::chrono::nanoseconds{0}));  // U-1
    ASSERT_FALSE(catalog->ReadSlice(std::chrono::nanoseconds{0}));  // past the copy to U-2
    sim.Objects().DeleteObject(second);
    while (!catalog->ReadSlice(std::chrono::nanoseconds{0})) {
    }
    EXPECT_THAT(catalog->TakeNames(), ElementsAre("One", "Three", "Two"));
    EXPECT_EQ(counting.ParameterListings(), 3);

}

// The device a slice ended at is deleted before every next slice, and a new
// one added at the end: the gathering ends all the same, within a bounded
// number of slices, and offers no names rather than a catalog that may miss
// a device (none is sent then; the next run gathers again).
TEST_F(ExtractionTest, TheFieldCatalogEndsHoweverOftenItsDeviceIsGone) {
    std::deque<VWSdk::ObjectHandle> devices;
    int added = 0;
    const auto add = [&] {
        devices.push_back(sim.AddLightingDevice(Device("D-" + std::to_string(added), {{"F-" + std::to_string(added), ""}})));
        ++added;
    };
    for (int i = 0; i < 3; ++i) add();
    auto catalog = adapter.BeginFieldCatalog();
    int slices = 1;
    while (!catalog->ReadSlice(std::chrono::nanoseconds{0})) {
        ASSERT_LT(++slices, 20) << "the restarts are bounded";
        sim.Objects().DeleteObject(devices.front());
        devices.pop_front();
        add();
        catalog->NoteDrawingChanged();
    }
    EXPECT_THAT(catalog->TakeNames(), IsEmpty());
}

}  // namespace
}  // namespace RGSyncTest

namespace RGSyncTest {
namespace {

// The devices are listed in the slice after a change: a device, or a layer of
// devices, deleted then (the change that makes the walk give up) and brought
// back by an undo while the listing is read is in the drawing at the start
// and at the end of the reading, and is read, though no one expects it.
TEST_F(ExtractionTest, AListingTakenWhileADeletionStandsReadsWhatTheUndoBringsBack) {
    for (const bool whole_layer : {false, true}) {
        SCOPED_TRACE(whole_layer ? "a layer" : "a device");
        sim.NewDocument(false);
        sim.AddDesignLayer("A");
        const VWSdk::ObjectHandle layer_b = sim.AddDesignLayer("B");
        for (const auto& [uuid, layer] : std::vector<std::pair<std::string, std::string>>{
                 {"U-1", "A"}, {"U-2", "A"}, {"U-3", "B"}, {"U-4", "B"}}) {
            LightingDeviceSpec spec = Device(uuid, {{"Channel", "1"}});
            spec.layer = layer;
            sim.AddLightingDevice(spec);
        }
        auto extraction = adapter.BeginLightingDeviceExtraction(kMapping, nullptr);
        const auto slice = [&] { return extraction->ReadSlice(std::chrono::nanoseconds{0}); };
        ASSERT_FALSE(slice());
        for (int restart = 0; restart < 3; ++restart) {
            extraction->NoteDrawingChanged();
            ASSERT_FALSE(slice());
        }
        sim.DeleteUndoably(whole_layer ? layer_b : sim.Objects().FindObjectByUuid("U-3"));
        extraction->NoteDrawingChanged();
        ASSERT_FALSE(slice());  // the devices listed, one of them read
        sim.UndoDeletion();
        extraction->NoteDrawingChanged();
        EXPECT_THAT(UidsOf(ReadAll(*extraction, std::chrono::nanoseconds{0})),
                    UnorderedElementsAre("U-1", "U-2", "U-3", "U-4"));
    }
}

// The walk is over while the devices the service holds are still looked
// for: a device the walk did not meet (it was deleted then) and an undo
// brings back meanwhile is in the drawing when the reading ends, and is read
// though no one expects it.
TEST_F(ExtractionTest, AnUndoAfterTheWalkEndedBringsBackADeviceThatIsRead) {
    sim.AddLightingDevice(Device("U-1", {{"Channel", "1"}}));
    sim.DeleteUndoably(sim.AddLightingDevice(Device("U-2", {{"Channel", "2"}})));
    std::vector<std::string> expected = {"U-1"};
    for (int index = 0; index < 200; ++index) expected.push_back("U-gone-" + std::to_string(index));
    auto extraction = adapter.BeginLightingDeviceExtraction(kMapping, Expecting(expected));
    ASSERT_FALSE(extraction->ReadSlice(std::chrono::nanoseconds{0}));  // U-1
    ASSERT_FALSE(extraction->ReadSlice(std::chrono::nanoseconds{0}));  // the walk ends; the expected looked for
    sim.UndoDeletion();
    extraction->NoteDrawingChanged();
    EXPECT_THAT(UidsOf(ReadAll(*extraction, std::chrono::nanoseconds{0})), UnorderedElementsAre("U-1", "U-2"));
}

}  // namespace
}  // namespace RGSyncTest

namespace RGSyncTest {
namespace {

// Pasted copies of a device already read, and devices the host gives an
// empty UUID, are objects the walk steps over as well: however long a run of
// them, a slice ends within its budget.
TEST_F(ExtractionTest, AWalkSliceEndsAmongCopiesAndDevicesWithoutAUuid) {
    for (const bool copies : {true, false}) {
        SCOPED_TRACE(copies ? "pasted copies" : "devices without a UUID");
        sim.NewDocument(false);
        sim.AddDesignLayer("A");
        sim.AddLightingDevice(Device("U-1", {{"Channel", "1"}}));
        for (int index = 0; index < 1000; ++index) {
            const VWSdk::ObjectHandle stepped = sim.AddLightingDevice(Device(copies ? "U-1" : "", {{"Channel", "1"}}));
            if (!copies) sim.Faults().uuid_query_of[stepped] = VWSim::UuidFault::AnswersEmpty;
        }
        sim.AddLightingDevice(Device("U-2", {{"Channel", "2"}}));

        auto extraction = adapter.BeginLightingDeviceExtraction(kMapping, nullptr);
        int slices = 1;
        while (!extraction->ReadSlice(std::chrono::nanoseconds{0})) ++slices;
        EXPECT_GT(slices, 3);
        EXPECT_THAT(UidsOf(extraction->TakePayloads()), ElementsAre("U-1", "U-2"));
        sim.Faults().uuid_query_of.clear();
    }
}

}  // namespace
}  // namespace RGSyncTest

namespace RGSyncTest {
namespace {

// The weekly catalog lists every field the drawing's devices offer: a device
// that stays in the drawing throughout the gathering offers its names, whatever
// the user restacks or moves between two slices.
TEST_F(ExtractionTest, TheFieldCatalogOffersEveryDeviceThatStaysWhateverMovesBetweenSlices) {
    struct Case {
        const char* name;
        std::function<void(VWSdk::ObjectHandle first)> change;
    };
    const Case cases[] = {
        {"the device the slice ended at brought to the front", [&](VWSdk::ObjectHandle first) { sim.BringToFront(first); }},
        {"the device the slice ended at moved to a later layer",
         [&](VWSdk::ObjectHandle first) { sim.MoveObjectTo(first, sim.FindLayer("B")); }},
        {"the device the slice ended at deleted, a copy sharing its UUID on a later layer",
         [&](VWSdk::ObjectHandle first) { sim.Objects().DeleteObject(first); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.NewDocument(false);
        sim.AddDesignLayer("A");
        sim.AddDesignLayer("B");
        VWSdk::ObjectHandle first = VWSdk::kNoObject;
        for (const auto& [uuid, field, layer] : std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"U-1", "One", "A"}, {"U-2", "Two", "A"}, {"U-3", "Three", "A"}, {"U-4", "Four", "B"}}) {
            LightingDeviceSpec spec = Device(uuid, {{field, ""}});
            spec.layer = layer;
            const VWSdk::ObjectHandle added = sim.AddLightingDevice(spec);
            if (first == VWSdk::kNoObject) first = added;
        }
        LightingDeviceSpec copy = Device("U-1", {{"One", ""}});  // a pasted copy of U-1
        copy.layer = "B";
        sim.AddLightingDevice(copy);
        auto catalog = adapter.BeginFieldCatalog();
        ASSERT_FALSE(catalog->ReadSlice(std::chrono::nanoseconds{0}));  // U-1
        c.change(first);
        catalog->NoteDrawingChanged();  // as the controller is told of every change
        while (!catalog->ReadSlice(std::chrono::nanoseconds{0})) {
        }
        EXPECT_THAT(catalog->TakeNames(), ElementsAre("Four", "One", "Three", "Two"));
    }
}

// A slice of the catalog keeps to its budget: with none it gathers one
// device at most, never the rest of the drawing in one callback, however
// often the device a slice ended at is gone (the user deletes it between two
// slices) and wherever pasted copies sharing the devices' UUIDs lie.
TEST_F(ExtractionTest, TheFieldCatalogKeepsToItsBudget) {
    struct Case {
        const char* name;
        bool copies_ahead;      // a layer of pasted copies of every device before theirs
        bool delete_each_stop;  // the device each of the first slices ended at deleted
    };
    for (const Case c : {Case{"the device a slice ended at deleted again and again", false, true},
                         Case{"pasted copies ahead of their originals", true, false}}) {
        SCOPED_TRACE(c.name);
        sim.NewDocument(false);
        sim.AddDesignLayer("Copies");
        sim.AddDesignLayer("Rig");
        std::vector<VWSdk::ObjectHandle> devices;
        for (int index = 0; index < 20; ++index) {
            LightingDeviceSpec spec = Device("D-" + std::to_string(index), {{"F-" + std::to_string(index), ""}});
            spec.layer = "Rig";
            devices.push_back(sim.AddLightingDevice(spec));
        }
        for (int index = 0; c.copies_ahead && index < 20; ++index) {
            LightingDeviceSpec copy = Device("D-" + std::to_string(index), {{"F-" + std::to_string(index), ""}});
            copy.layer = "Copies";
            sim.AddLightingDevice(copy);
        }
        CountingHost counting(sim);
        VWSdk::ScopedCurrentHost counted(&counting);
        auto catalog = adapter.BeginFieldCatalog();
        bool done = false;
        for (size_t slice = 0; slice < 6 && !done; ++slice) {
            const int listed_before = counting.ParameterListings();
            done = catalog->ReadSlice(std::chrono::nanoseconds{0});
            EXPECT_FALSE(done) << "slice " << slice + 1;
            EXPECT_LE(counting.ParameterListings() - listed_before, 1) << "slice " << slice + 1;
            if (c.delete_each_stop) {
                sim.Objects().DeleteObject(devices[slice]);  // the device it ended at
                catalog->NoteDrawingChanged();
            }
        }
        while (!done) done = catalog->ReadSlice(std::chrono::nanoseconds{0});
        const std::vector<std::string> names = catalog->TakeNames();
        for (int index = 6; index < 20; ++index) EXPECT_THAT(names, Contains("F-" + std::to_string(index)));
    }
}

}  // namespace
}  // namespace RGSyncTest
