/*
 * Checks when a simulated plug-in object gets its geometry and what that geometry contains. The
 * tests register symbols, create devices that name one, and call ResetObject, with faults set
 * beforehand where the geometry should come late or not at all. Idle ticks then let a delayed
 * request come due. The outcome is read from the device's first member and its bounding cube,
 * which stays without extent until something is generated.
 */
#include <gtest/gtest.h>

#include "sim/sim_vectorworks.h"
#include "sim_test_support.h"

namespace VWSim {
namespace {

using VWSdk::ObjectHandle;
namespace Types = VWSdk::ObjectTypes;

// Gives the longest of the three sides, so a result above 0 tells that something was drawn. A flat
// cube of 2 by 3 by 0 still gives 3.
double LargestExtent(const VWSdk::BoundingCube& cube) {
    return std::max({cube.max.x - cube.min.x, cube.max.y - cube.min.y, cube.max.z - cube.min.z});
}

// A new Lighting Device made the way the plug-in makes one, showing `symbol`.
ObjectHandle CreateDevice(SimVectorworks& sim, const std::string& symbol) {
    sim.Objects().PrepareObjectCreation("Lighting Device", 0);
    const ObjectHandle device = sim.Objects().CreatePluginObject("Lighting Device", {0.0, 0.0}, 0.0, true, true);
    // Names the symbol but asks for no reset, so the returned device has no geometry yet and the
    // caller decides when ResetObject runs.
    sim.Records().WriteParameter(device, "Symbol Name", symbol);
    return device;
}

TEST(SimGeometry, ResetGeneratesTheSymbolAfterTheConfiguredTicks) {
    struct Case {
        const char* name;
        int delay;
        bool never;
        int ticks;
        bool generated;
    };
    // The delay is met on its last tick: 3 is too long after 2 ticks and over after exactly 3. A
    // set never flag wins over the delay, so a delay of 2 brings nothing even after 50 ticks.
    const Case cases[] = {
        {"at once", 0, false, 0, true},        {"late, not yet", 3, false, 2, false},
        {"late, in time", 3, false, 3, true},  {"never", 0, true, 50, false},
        {"never, however late", 2, true, 50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimVectorworks sim;
        const ObjectHandle spot = sim.AddSymbolDefinition("Spot", {testing::Box(1.0, 2.0)});
        const ObjectHandle device = CreateDevice(sim, "Spot");
        EXPECT_FALSE(sim.HasGeometry(device));
        EXPECT_EQ(LargestExtent(sim.Objects().GetBoundingCube(device)), 0.0);

        sim.Faults().geometry_delay_ticks = c.delay;
        sim.Faults().geometry_never_generated = c.never;
        sim.Objects().ResetObject(device);
        sim.Idle(c.ticks);

        const ObjectHandle member = sim.Objects().FirstMember(device);
        EXPECT_EQ(sim.HasGeometry(device), c.generated);
        EXPECT_EQ(LargestExtent(sim.Objects().GetBoundingCube(device)) > 0.0, c.generated);
        if (c.generated) {
            EXPECT_EQ(sim.Objects().GetObjectType(member), Types::kSymbolInstance);
            EXPECT_EQ(sim.Objects().GetSymbolDefinition(member), spot);
            EXPECT_EQ(sim.Objects().GetParent(member), device);
        }
        EXPECT_EQ(sim.Resets(), std::vector<ObjectHandle>{device});
    }
}

TEST(SimGeometry, NeverForOneObjectAndLiftingTheFault) {
    SimVectorworks sim;
    sim.AddSymbolDefinition("Spot", {testing::Box(1.0, 2.0)});
    const ObjectHandle stuck = CreateDevice(sim, "Spot");
    const ObjectHandle fine = CreateDevice(sim, "Spot");
    sim.Faults().geometry_delay_ticks = 1;
    sim.Faults().geometry_never_generated_for.insert(stuck);
    sim.Objects().ResetObject(stuck);
    sim.Objects().ResetObject(fine);
    sim.Idle(5);
    EXPECT_FALSE(sim.HasGeometry(stuck));
    EXPECT_TRUE(sim.HasGeometry(fine));
    sim.Faults().geometry_never_generated_for.clear();
    // No second ResetObject is needed: the request held back by the fault is still pending, and
    // idling completes it once the fault is lifted.
    sim.Idle();
    EXPECT_TRUE(sim.HasGeometry(stuck));
}

TEST(SimGeometry, WhatTheGeneratedGeometryShows) {
    SimVectorworks sim;
    sim.AddSymbolDefinition("Spot", {testing::Box(1.0, 2.0)});
    sim.AddSymbolDefinition("Empty", {});

    // A missing symbol: a default body, no symbol instance.
    const ObjectHandle missing = CreateDevice(sim, "Gone");
    sim.Objects().ResetObject(missing);
    EXPECT_EQ(sim.Objects().GetObjectType(sim.Objects().FirstMember(missing)), Types::kRectangle);
    EXPECT_GT(LargestExtent(sim.Objects().GetBoundingCube(missing)), 0.0);

    // An empty symbol: an instance without extent.
    const ObjectHandle empty = CreateDevice(sim, "Empty");
    sim.Objects().ResetObject(empty);
    EXPECT_EQ(sim.Objects().GetObjectType(sim.Objects().FirstMember(empty)), Types::kSymbolInstance);
    EXPECT_EQ(LargestExtent(sim.Objects().GetBoundingCube(empty)), 0.0);

    // The extents follow the placement: turned by 90 degrees and moved.
    LightingDeviceSpec spec;
    spec.parameters = {{"Symbol Name", "Spot"}};
    spec.placement = {100.0, 50.0, 10.0, 90.0};
    const ObjectHandle placed = sim.AddLightingDevice(spec);
    sim.Objects().SetEntityMatrix(placed, sim.Objects().GetEntityMatrix(placed));
    const VWSdk::BoundingCube cube = sim.Objects().GetBoundingCube(placed);
    // The cube reaches 1 to either side of x = 100 and y = 50 and rises 2 from z = 10. Its
    // footprint is square, so a quarter turn leaves these numbers unchanged and the rotation needs
    // its own check.
    EXPECT_EQ(cube, (VWSdk::BoundingCube{{99.0, 49.0, 10.0}, {101.0, 51.0, 12.0}}));
    EXPECT_DOUBLE_EQ(sim.PlacementOf(placed).rotation, 90.0);
}

}  // namespace
}  // namespace VWSim
