#include "drawing/reported_device.h"

#include <gtest/gtest.h>

#include "apply_test_fixture.h"

namespace RGSync::testing {
namespace {

using ReportedDeviceTest = ApplyTest;

TEST_F(ReportedDeviceTest, TheDeviceTheUuidLookupAnswersWhenItLiesOnALayer) {
    const VWSdk::ObjectHandle layer = sim.FindLayer("Design Layer-1");
    const auto lone = AddDevice("U-lone");

    // A pasted copy listed after its original, and one listed before it.
    const auto original = AddDevice("U-copied");
    AddDevice("U-copied");
    const auto early_copy = AddDevice("U-placeholder");
    const auto late_original = AddDevice("U-copied-early");
    sim.SetObjectUuid(early_copy, "U-copied-early");

    VWSim::LightingDeviceSpec grouped = DeviceSpec("U-grouped");
    grouped.group = sim.AddGroup(sim.AddGroup(layer));
    const auto in_groups = sim.AddLightingDevice(grouped);

    // The lookup answers an object that is no Lighting Device.
    const auto rectangle = sim.AddRectangle(layer, {{0, 0, 0}, {1, 1, 0}});
    sim.SetObjectUuid(rectangle, "U-shape");
    AddDevice("U-shape");

    // A device kept inside a symbol definition lies on no layer.
    VWSim::LightingDeviceSpec in_symbol = DeviceSpec("U-symbol");
    in_symbol.group = sim.AddGroup(sim.AddSymbolDefinition("Spot", {}));
    sim.AddLightingDevice(in_symbol);

    const auto gone = AddDevice("U-gone");
    sim.Objects().DeleteObject(gone);

    const std::pair<const char*, VWSdk::ObjectHandle> cases[] = {
        {"U-lone", lone},
        {"U-copied", original},
        {"U-copied-early", late_original},
        {"U-grouped", in_groups},
        {"U-shape", VWSdk::kNoObject},
        {"U-symbol", VWSdk::kNoObject},
        {"U-gone", VWSdk::kNoObject},
        {"U-unknown", VWSdk::kNoObject},
        {"", VWSdk::kNoObject},
    };
    for (const auto& [uuid, expected] : cases) {
        EXPECT_EQ(FindReportedLightingDevice(sim.Objects(), uuid), expected) << uuid;
    }
}

}  // namespace
}  // namespace RGSync::testing
