// A field that a Lighting Device offers both as a parameter and in its
// Lighting Device data (the Channel of most devices): the apply engine writes
// the parameter and reads the value back through the Lighting Device data, so
// the write only verifies when the host keeps the two in step.

#include <gtest/gtest.h>

#include "apply_test_fixture.h"

namespace RGSync::testing {
namespace {

using VWSim::FieldFault;
using VWSim::FieldFaultKind;
using VWSim::FieldStore;

class SharedDeviceFieldTest : public ApplyTest {
protected:
    VWSdk::ObjectHandle AddSharedChannelDevice(const std::string& uuid) {
        return AddDevice(
            uuid, DeviceOptions().Set("Channel", "12").DeviceData({{"Channel", "12"}, {"Mode", "Basic"}}));
    }
};

TEST_F(SharedDeviceFieldTest, AChannelFromTheServiceIsWrittenAndVerified) {
    const auto device = AddSharedChannelDevice("U-1");

    const ApplyResult result = Apply({Update("U-1", {{"Channel", "150"}, {"Mode", "Extended"}})});

    const auto& r = result.instruction_results.at(0);
    EXPECT_EQ(WireText(r.status), "applied") << r.message;
    EXPECT_EQ(WireText(FieldOf(r, "Channel").status), "applied");
    EXPECT_EQ(FieldOf(r, "Channel").observed_value, "150");
    EXPECT_EQ(WireText(FieldOf(r, "Mode").status), "applied");
    EXPECT_EQ(Param(device, "Channel"), "150");
    EXPECT_EQ(DeviceField(device, "Channel"), "150");
    EXPECT_EQ(DeviceField(device, "Mode"), "Extended");

    // The next pull of the same value finds it current in both.
    const ApplyResult again = Apply({Update("U-1", {{"Channel", "150"}})});
    EXPECT_EQ(WireText(again.instruction_results.at(0).status), "already_current");
}

TEST_F(SharedDeviceFieldTest, AValueTheHostDoesNotKeepIsStillReportedNotRetained) {
    const auto device = AddSharedChannelDevice("U-1");
    sim.Faults().field_faults = {{FieldFaultKind::IgnoreWrite, "Channel", device, FieldStore::Parameter, {}}};

    const ApplyResult result = Apply({Update("U-1", {{"Channel", "150"}})});

    const auto& channel = FieldOf(result.instruction_results.at(0), "Channel");
    EXPECT_EQ(WireText(channel.status), "not_retained");
    EXPECT_EQ(channel.message, "Vectorworks did not retain the requested field value after normalization.");
    EXPECT_EQ(channel.observed_value, "12");
    EXPECT_EQ(DeviceField(device, "Channel"), "12");
}

}  // namespace
}  // namespace RGSync::testing
