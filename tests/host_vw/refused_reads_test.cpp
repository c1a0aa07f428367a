// A read the host refuses is never taken for a field, an identity or a field
// name the device does not have: a device sent without a field it has would
// have that field blanked in the show. The host is asked once more, and a
// second refusal fails the reading (the run is retried).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_fixture.h"
#include "counting_host.h"
#include "host/vw2026/lighting_device_extraction.h"
#include "sdk/current_host.h"

namespace RGSyncTest {
namespace {

using RGSync::FixturePayload;
using RGSync::StringMap;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using VWSim::LightingDeviceSpec;
using VWSim::SimFields;

const StringMap kPurposeOnly{{"purpose", "Purpose"}};

LightingDeviceSpec Device(std::string uuid, SimFields parameters) {
    LightingDeviceSpec spec;
    spec.uuid = std::move(uuid);
    spec.parameters = std::move(parameters);
    return spec;
}

std::optional<std::string> FieldOf(const FixturePayload& payload, const std::string& name) {
    auto it = payload.fields.find(name);
    if (it == payload.fields.end()) return std::nullopt;
    return it->second;
}

class RefusedReadTest : public AdapterTest {
protected:
    // The ways a reading goes: walked in one slice, walked one device per
    // slice, and walked in one slice expecting the stored devices.
    std::vector<std::function<std::vector<FixturePayload>()>> Readings(const StringMap& mapping) {
        return {
            [this, mapping] { return ReadWhole(mapping); },
            [this, mapping] { return ReadAll(adapter.BeginLightingDeviceExtraction(mapping, nullptr), {}); },
            [this, mapping] {
                return ReadAll(adapter.BeginLightingDeviceExtraction(mapping, Expecting()), std::chrono::hours{1});
            },
        };
    }

    std::vector<FixturePayload> ReadWhole(const StringMap& mapping) {
        return ReadAll(adapter.BeginLightingDeviceExtraction(mapping, nullptr), std::chrono::hours{1});
    }

private:
    static std::vector<FixturePayload> ReadAll(std::unique_ptr<RGSync::LightingDeviceExtraction> extraction,
                                               std::chrono::nanoseconds budget) {
        while (!extraction->ReadSlice(budget)) {
        }
        return extraction->TakePayloads();
    }

    // The walk expects U-1, as a stored table holding it would.
    RGSync::ExpectedDeviceUuids Expecting() {
        return RGSync::ExpectedDeviceUuids(expected_owner_, &expected_);
    }

    std::shared_ptr<int> expected_owner_ = std::make_shared<int>(0);
    std::vector<std::string_view> expected_{"U-1"};
};

// "Purpose" reads "Front", whether the parametric record or the Lighting
// Device data holds it: one refused read is read again, two in a row raise.
TEST_F(RefusedReadTest, ARefusedFieldReadIsAskedAgainAndASecondRefusalFailsTheReading) {
    LightingDeviceSpec in_parameters = Device("U-1", {{"Purpose", "Front"}});
    LightingDeviceSpec in_device_data = Device("U-1", {{"Purpose", "Back"}});
    in_device_data.device_data = SimFields{{"Purpose", "Front"}};
    for (const LightingDeviceSpec& spec : {in_parameters, in_device_data}) {
        SCOPED_TRACE(spec.device_data ? "Lighting Device data" : "parametric record");
        const VWSdk::ObjectHandle device = sim.AddLightingDevice(spec);
        const auto readings = Readings(kPurposeOnly);
        for (size_t reading = 0; reading < readings.size(); ++reading) {
            SCOPED_TRACE(reading);
            sim.Faults().field_read_failures = 1;
            const auto payloads = readings[reading]();
            ASSERT_EQ(payloads.size(), 1u);
            EXPECT_EQ(FieldOf(payloads[0], "Purpose"), "Front");
            sim.Faults().field_read_failures = 2;
            EXPECT_THROW(readings[reading](), VWSdk::HostError);
            sim.Faults().field_read_failures = 0;
        }
        sim.Objects().DeleteObject(device);
    }
}

TEST_F(RefusedReadTest, AFieldTheHostNeverLetsBeReadFailsEveryReading) {
    const auto device = sim.AddLightingDevice(Device("U-1", {{"Purpose", "Front"}, {"Channel", "1"}}));
    sim.Faults().field_faults.push_back(
        {VWSim::FieldFaultKind::ThrowOnRead, "Purpose", device, VWSim::FieldStore::Any, ""});
    for (const auto& reading : Readings({{"purpose", "Purpose"}, {"channel", "Channel"}}))
        EXPECT_THROW(reading(), VWSdk::HostError);
}

// The host raises alike for a parameter the device does not have. Such a
// field is left out, without asking again, and each device's parameter
// names are listed once; devices whose parameters differ are still told
// apart.
TEST_F(RefusedReadTest, AFieldTheDeviceDoesNotHaveIsLeftOutAndItsNamesAreListedOnce) {
    for (int index = 0; index < 20; ++index)
        sim.AddLightingDevice(
            Device("U-" + std::to_string(index), {{"Channel", std::to_string(index + 1)}, {"Gobo 2", ""}}));
    CountingHost counting(sim);
    VWSdk::ScopedCurrentHost counted(&counting);
    const auto payloads = ReadWhole({{"purpose", "Purpose"}, {"gobo", "Gobo 1"}, {"channel", "Channel"}});
    ASSERT_EQ(payloads.size(), 20u);
    for (const FixturePayload& payload : payloads) {
        EXPECT_EQ(FieldOf(payload, "Purpose"), std::nullopt) << payload.vectorworks_uid;
        EXPECT_TRUE(payload.channel.has_value());
    }
    EXPECT_EQ(counting.ParameterReads()["Purpose"], 20);
    EXPECT_EQ(counting.ParameterReads()["Gobo 1"], 20);
    EXPECT_EQ(counting.ParameterListings(), 20);
}

TEST_F(RefusedReadTest, DevicesWithDifferentParametersKeepWhatEachHas) {
    sim.AddLightingDevice(Device("U-1", {{"Purpose", "Front"}}));
    sim.AddLightingDevice(Device("U-2", {{"Gobo 1", "G-7"}}));
    const StringMap mapping{{"purpose", "Purpose"}, {"gobo", "Gobo 1"}};
    for (const auto& reading : Readings(mapping)) {
        const auto payloads = reading();
        ASSERT_EQ(payloads.size(), 2u);
        EXPECT_THAT(payloads[0].fields, ElementsAre(Pair("Purpose", "Front")));
        EXPECT_THAT(payloads[1].fields, ElementsAre(Pair("Gobo 1", "G-7")));
    }
}

// Whether a device lacks a field is told by that device's own parameters,
// never by another device's: U-1 lacks "Gobo 1", U-2 has it and its first
// read of it is refused, in the same slice.
TEST_F(RefusedReadTest, ARefusalIsToldFromAnAbsentFieldByTheDevicesOwnParameters) {
    sim.AddLightingDevice(Device("U-1", {{"Purpose", "Front"}}));
    const auto second = sim.AddLightingDevice(Device("U-2", {{"Purpose", "Back"}, {"Gobo 1", "G-7"}}));
    const StringMap gobo{{"gobo", "Gobo 1"}};
    for (const auto& reading : Readings(gobo)) {
        // The first counted failure meets U-1's read (a field it lacks), the
        // second U-2's: asked again, it reads.
        sim.Faults().field_read_failures = 2;
        const auto payloads = reading();
        ASSERT_EQ(payloads.size(), 2u);
        EXPECT_EQ(FieldOf(payloads[0], "Gobo 1"), std::nullopt);
        EXPECT_EQ(FieldOf(payloads[1], "Gobo 1"), "G-7");
        sim.Faults().field_read_failures = 0;
    }
    sim.Faults().field_faults.push_back(
        {VWSim::FieldFaultKind::ThrowOnRead, "Gobo 1", second, VWSim::FieldStore::Any, ""});
    for (const auto& reading : Readings(gobo)) EXPECT_THROW(reading(), VWSdk::HostError);
}

TEST_F(RefusedReadTest, ARefusedListingOfTheParametersIsAskedAgainToo) {
    sim.AddLightingDevice(Device("U-1", {{"Purpose", "Front"}}));
    // The read is refused, and so is the listing that tells a refusal from a
    // missing parameter: both are asked again.
    sim.Faults().field_read_failures = 1;
    sim.Faults().field_list_failures = 1;
    EXPECT_EQ(FieldOf(ReadWhole(kPurposeOnly)[0], "Purpose"), "Front");
    sim.Faults().field_read_failures = 1;
    sim.Faults().field_list_failures = 2;
    EXPECT_THROW(ReadWhole(kPurposeOnly), VWSdk::HostError);
}

TEST_F(RefusedReadTest, ARefusedIdentityReadIsAskedAgainAndNeverGivesAnEmptyIdentity) {
    LightingDeviceSpec spec = Device("U-1", {{"Purpose", "Front"}});
    spec.records.push_back({"__Rigbinder Fixture Identity", {{"Fixture Sync ID", "RF-1"}}});
    sim.AddLightingDevice(spec);
    sim.AddLightingDevice(Device("U-2", {{"Purpose", "Back"}}));  // carries no identity

    for (const auto& reading : Readings(kPurposeOnly)) {
        sim.Faults().record_read_failures = 1;
        const auto payloads = reading();
        ASSERT_EQ(payloads.size(), 2u);
        EXPECT_EQ(payloads[0].rigbinder_fixture_id, "RF-1");
        EXPECT_EQ(payloads[1].rigbinder_fixture_id, "");
        sim.Faults().record_read_failures = 2;
        EXPECT_THROW(reading(), VWSdk::HostError);
        sim.Faults().record_read_failures = 0;
    }
    // The refusal meets the identity field itself, not the record's lookup.
    sim.Faults().field_faults.push_back(
        {VWSim::FieldFaultKind::ThrowOnRead, "Fixture Sync ID", {}, VWSim::FieldStore::Record, ""});
    EXPECT_THROW(ReadWhole(kPurposeOnly), VWSdk::HostError);
}

TEST_F(RefusedReadTest, AnIdentityRecordWithoutTheIdentityFieldIsNoIdentity) {
    LightingDeviceSpec spec = Device("U-1", {{"Purpose", "Front"}});
    spec.records.push_back({"__Rigbinder Fixture Identity", {{"Something Else", "x"}}});
    sim.AddLightingDevice(spec);
    const auto payloads = ReadWhole(kPurposeOnly);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].rigbinder_fixture_id, "");
    EXPECT_EQ(FieldOf(payloads[0], "Purpose"), "Front");
}

// The weekly field catalog is a union over the devices: a device whose
// names the host refuses to list is listed again, and a second refusal
// fails the catalog instead of sending it without that device's names.
TEST(RefusedFieldNameListing, IsAskedAgainAndASecondRefusalFailsTheCatalog) {
    for (const bool device_data_first : {true, false}) {
        SCOPED_TRACE(device_data_first ? "Lighting Device data" : "parametric record");
        VWSim::SimVectorworks sim;
        LightingDeviceSpec with_data = Device("U-1", {{"Parametric Only", ""}});
        with_data.device_data = SimFields{{"Zoom", ""}, {"Channel", ""}};
        const LightingDeviceSpec without_data = Device("U-2", {{"Beam", ""}, {"Purpose", ""}});
        sim.AddLightingDevice(device_data_first ? with_data : without_data);
        sim.AddLightingDevice(device_data_first ? without_data : with_data);

        sim.Faults().field_list_failures = 1;
        EXPECT_THAT(RGSync::ExtractAllLightingDeviceFieldNames(sim),
                    ElementsAre("Beam", "Channel", "Purpose", "Zoom"));
        sim.Faults().field_list_failures = 2;
        EXPECT_THROW(RGSync::ExtractAllLightingDeviceFieldNames(sim), VWSdk::HostError);
        EXPECT_EQ(sim.OutstandingComponentReferences(), 0);
    }
}

}  // namespace
}  // namespace RGSyncTest
