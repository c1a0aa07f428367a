/*
 * Checks edits to the structure of a drawing: moving, grouping, reordering, pasting, undoable
 * deletion, and the edits that are refused. Every case starts from a fresh Rig, whose helpers turn
 * containers and search results into lists of UUIDs, so one comparison covers both membership and
 * order. Handles and UUIDs are checked separately because they can part: a moved or restored
 * object keeps its handle, while a pasted copy has a new handle and may share the UUID. Steps
 * within a test build on the drawing the previous step left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "sim/sim_vectorworks.h"
#include "sim_test_support.h"

namespace VWSim {
namespace {

using VWSdk::HostError;
using VWSdk::ObjectHandle;
using ::testing::ElementsAre;

// Two design layers: A holds U-1, U-2 and U-3 in that stacking order (U-1
// at the back), B holds U-4. U-2 carries a record.
struct Rig {
    SimVectorworks sim;
    ObjectHandle a, b, u1, u2, u3, u4;

    // The order of the calls matters: devices stack in the order they are added, so U-1 ends up at
    // the back. Design Layer-1 is there from the start, and only B has to be added.
    Rig() {
        sim.AddSymbolDefinition("Spot", {testing::Box(1, 2)});
        a = sim.FindLayer("Design Layer-1");
        b = sim.AddDesignLayer("B");
        u1 = Add("U-1", "Design Layer-1");
        LightingDeviceSpec spec = testing::SpotSpec("U-2");
        spec.records = {{"__Identity", {{"Fixture Sync ID", "rb-2"}}}};
        // Away from the origin and turned, so a move or paste that dropped the placement would
        // show in x = 10 or in the rotation of 45.
        spec.placement = {10, 20, 30, 45};
        u2 = sim.AddLightingDevice(spec);
        u3 = Add("U-3", "Design Layer-1");
        u4 = Add("U-4", "B");
    }
    ObjectHandle Add(const std::string& uuid, const std::string& layer) {
        LightingDeviceSpec spec = testing::SpotSpec(uuid);
        spec.layer = layer;
        return sim.AddLightingDevice(spec);
    }
    // The members of a container, by UUID (or "group"), back to front.
    std::vector<std::string> Members(ObjectHandle container) {
        std::vector<std::string> names;
        // Visits direct members only, so a nested group appears as one entry. The walk ends at the
        // null handle that follows the last member, and an object without a UUID is listed as a
        // question mark.
        for (ObjectHandle o = sim.Objects().FirstMember(container); o; o = sim.Objects().NextObject(o)) {
            names.push_back(sim.Objects().GetObjectType(o) == VWSdk::ObjectTypes::kGroup
                                ? "group"
                                : sim.Objects().GetObjectUuid(o).value_or("?"));
        }
        return names;
    }
    std::vector<std::string> SearchOrder() {
        std::vector<std::string> uuids;
        // Unlike Members, this covers all layers and looks inside groups. Each device found must
        // have a UUID, since the optional is dereferenced directly.
        for (ObjectHandle o : sim.LightingDevices()) uuids.push_back(*sim.Objects().GetObjectUuid(o));
        return uuids;
    }
    std::string Fixture(ObjectHandle device) {
        const ObjectHandle record = sim.Records().FindAttachedRecord(device, "__Identity");
        return record ? sim.Records().ReadRecordField(record, "Fixture Sync ID") : "";
    }
};

TEST(SimStructure, MovesKeepTheObjectItself) {
    Rig rig;
    SimVectorworks& sim = rig.sim;
    sim.MoveObjectTo(rig.u2, rig.b);
    EXPECT_TRUE(sim.Exists(rig.u2));
    EXPECT_EQ(sim.Layers().GetLayerOfObject(rig.u2), rig.b);
    EXPECT_EQ(sim.Objects().FindObjectByUuid("U-2"), rig.u2);
    EXPECT_EQ(rig.Fixture(rig.u2), "rb-2");
    EXPECT_EQ(sim.PlacementOf(rig.u2).x, 10);
    EXPECT_TRUE(sim.HasGeometry(rig.u2));
    EXPECT_THAT(rig.Members(rig.a), ElementsAre("U-1", "U-3"));
    EXPECT_THAT(rig.Members(rig.b), ElementsAre("U-4", "U-2"));  // in front
    EXPECT_THAT(rig.SearchOrder(), ElementsAre("U-1", "U-3", "U-4", "U-2"));

    // Into a group, then the group dissolved: the members take its place.
    const ObjectHandle group = sim.GroupObjects({rig.u3, rig.u1});
    EXPECT_THAT(rig.Members(rig.a), ElementsAre("group"));
    EXPECT_THAT(rig.Members(group), ElementsAre("U-1", "U-3"));  // drawing order kept
    EXPECT_EQ(sim.Objects().GetParent(rig.u1), group);
    EXPECT_EQ(sim.Layers().GetLayerOfObject(rig.u1), rig.a);
    sim.MoveObjectTo(rig.u2, group);
    // U-2 now comes before U-4 because its group sits on the first layer: the search follows the
    // nesting, not the order of creation.
    EXPECT_THAT(rig.SearchOrder(), ElementsAre("U-1", "U-3", "U-2", "U-4"));
    const ObjectHandle outer = sim.GroupObjects({group});
    EXPECT_EQ(sim.Objects().GetParent(group), outer);
    // Outermost first: dissolving outer puts group back on the layer, and dissolving group then
    // puts its three devices there.
    sim.Ungroup(outer);
    sim.Ungroup(group);
    EXPECT_FALSE(sim.Exists(group));
    EXPECT_THAT(rig.Members(rig.a), ElementsAre("U-1", "U-3", "U-2"));
    EXPECT_EQ(sim.Objects().GetParent(rig.u1), rig.a);

    // Stacking order and layer order.
    sim.BringToFront(rig.u1);
    EXPECT_THAT(rig.Members(rig.a), ElementsAre("U-3", "U-2", "U-1"));
    sim.SendToBack(rig.u2);
    EXPECT_THAT(rig.Members(rig.a), ElementsAre("U-2", "U-3", "U-1"));
    sim.MoveLayer(rig.b, 0);
    EXPECT_THAT(sim.Layers().GetLayers(), ElementsAre(rig.b, rig.a));
    EXPECT_THAT(rig.SearchOrder(), ElementsAre("U-4", "U-2", "U-3", "U-1"));
    // An index past the end is accepted and means last: with two layers, 7 moves B behind A.
    sim.MoveLayer(rig.b, 7);
    EXPECT_THAT(sim.Layers().GetLayers(), ElementsAre(rig.a, rig.b));

    // The drawing saves and reads back as it stands.
    const std::string text = sim.DrawingText();
    sim.OpenDrawingText(text);
    EXPECT_EQ(sim.DrawingText(), text);
}

TEST(SimStructure, APastedCopySharesTheUuidAndTheRecords) {
    Rig rig;
    SimVectorworks& sim = rig.sim;
    // The paste lands on the active layer, not on the layer of the original, so B is made active
    // first.
    sim.Layers().SetActiveLayer(rig.b);
    const ObjectHandle copy = sim.PasteCopy(rig.u2);
    EXPECT_NE(copy, rig.u2);
    EXPECT_EQ(sim.Objects().GetObjectUuid(copy), "U-2");
    EXPECT_EQ(sim.Objects().FindObjectByUuid("U-2"), rig.u2);  // the host still finds the original
    EXPECT_EQ(rig.Fixture(copy), "rb-2");
    EXPECT_EQ(sim.ParametersOf(copy), sim.ParametersOf(rig.u2));
    EXPECT_EQ(sim.DeviceDataOf(copy), sim.DeviceDataOf(rig.u2));
    EXPECT_NEAR(sim.PlacementOf(copy).rotation, 45, 1e-9);
    EXPECT_TRUE(sim.HasGeometry(copy));
    EXPECT_THAT(rig.Members(rig.b), ElementsAre("U-4", "U-2"));
    // Its own record: writing it leaves the original's alone.
    sim.Records().WriteRecordField(sim.Records().FindAttachedRecord(copy, "__Identity"), "Fixture Sync ID", "x");
    EXPECT_EQ(rig.Fixture(rig.u2), "rb-2");
    // Deleting the original leaves the copy to be found.
    sim.Objects().DeleteObject(rig.u2);
    // Two objects shared U-2 until the deletion; with the original gone, the lookup falls to the
    // copy.
    EXPECT_EQ(sim.Objects().FindObjectByUuid("U-2"), copy);

    // Passing false gives the copy a UUID of its own.
    const ObjectHandle fresh = sim.PasteCopy(rig.u1, false);
    const std::string uuid = *sim.Objects().GetObjectUuid(fresh);
    EXPECT_NE(uuid, "U-1");
    EXPECT_FALSE(uuid.empty());
}

TEST(SimStructure, UndoBringsADeletionBackWhole) {
    Rig rig;
    SimVectorworks& sim = rig.sim;
    sim.DeleteUndoably(rig.u2);
    EXPECT_FALSE(sim.Exists(rig.u2));
    EXPECT_EQ(sim.Objects().FindObjectByUuid("U-2"), VWSdk::kNoObject);
    EXPECT_THAT(rig.SearchOrder(), ElementsAre("U-1", "U-3", "U-4"));
    sim.DeleteUndoably(rig.b);  // the layer with U-4
    EXPECT_FALSE(sim.Exists(rig.u4));
    EXPECT_EQ(sim.FindLayer("B"), VWSdk::kNoObject);

    // Deletions come back last first: the layer with U-4, then U-2. Restored objects have their
    // old handles, so the ones held in the Rig work again.
    EXPECT_EQ(sim.UndoDeletion(), rig.b);
    EXPECT_EQ(sim.FindLayer("B"), rig.b);
    EXPECT_EQ(sim.Objects().FindObjectByUuid("U-4"), rig.u4);
    EXPECT_EQ(sim.UndoDeletion(), rig.u2);
    EXPECT_THAT(rig.Members(rig.a), ElementsAre("U-1", "U-2", "U-3"));  // where it stood
    EXPECT_EQ(sim.Objects().FindObjectByUuid("U-2"), rig.u2);
    EXPECT_EQ(rig.Fixture(rig.u2), "rb-2");
    EXPECT_TRUE(sim.HasGeometry(rig.u2));
    EXPECT_THROW(sim.UndoDeletion(), HostError);

    // A group deleted and its container gone: it comes back on the active
    // layer, its members with it.
    const ObjectHandle group = sim.GroupObjects({rig.u4});
    sim.DeleteUndoably(group);
    // Two deletions are now waiting: the group, then the layer it stood on. The first undo
    // restores the layer, and DeleteObject removes it without adding an undo step, so the next
    // undo reaches the group and finds its container gone.
    sim.DeleteUndoably(rig.b);
    sim.Layers().SetActiveLayer(rig.a);
    sim.Objects().DeleteObject(sim.UndoDeletion());  // the layer, then gone for good
    EXPECT_EQ(sim.UndoDeletion(), group);
    EXPECT_EQ(sim.Objects().GetParent(rig.u4), group);
    EXPECT_EQ(sim.Layers().GetLayerOfObject(group), rig.a);
}

TEST(SimStructure, WhatTheApplicationRefuses) {
    // The cases are functions because the handles they use exist only once a Rig is built. Each
    // gets a new one, as its setup steps change the drawing.
    const std::vector<std::pair<const char*, std::function<void(Rig&)>>> cases = {
        {"a layer into a group", [](Rig& r) { r.sim.MoveObjectTo(r.a, r.sim.GroupObjects({r.u1})); }},
        {"a device into a device", [](Rig& r) { r.sim.MoveObjectTo(r.u1, r.u2); }},
        {"a group into itself",
         [](Rig& r) {
             const ObjectHandle g = r.sim.GroupObjects({r.u1});
             r.sim.MoveObjectTo(g, g);
         }},
        {"a group into its own member",
         [](Rig& r) {
             const ObjectHandle inner = r.sim.GroupObjects({r.u1});
             const ObjectHandle outer = r.sim.GroupObjects({inner});
             // This would close a loop, as inner already lies in outer: no walk up the parents
             // would reach a layer again.
             r.sim.MoveObjectTo(outer, inner);
         }},
        {"nothing grouped", [](Rig& r) { r.sim.GroupObjects({}); }},
        {"an object grouped twice", [](Rig& r) { r.sim.GroupObjects({r.u1, r.u1}); }},
        {"a device ungrouped", [](Rig& r) { r.sim.Ungroup(r.u1); }},
        {"a device moved as a layer", [](Rig& r) { r.sim.MoveLayer(r.u1, 0); }},
        {"geometry moved", [](Rig& r) { r.sim.BringToFront(r.sim.Objects().FirstMember(r.u1)); }},
        {"the last layer deleted",
         [](Rig& r) {
             r.sim.DeleteUndoably(r.b);
             // Deleting B is allowed while A remains; deleting A as well would leave a drawing
             // without layers.
             r.sim.DeleteUndoably(r.a);
         }},
        {"groups 101 deep",
         [](Rig& r) {
             ObjectHandle g = r.u1;
             // Each round wraps the group from the round before, so 101 rounds would put U-1
             // inside 101 groups.
             for (int i = 0; i < 101; ++i) g = r.sim.GroupObjects({g});
         }},
    };
    for (const auto& [name, refused] : cases) {
        SCOPED_TRACE(name);
        Rig rig;
        EXPECT_THROW(refused(rig), HostError);
    }
}

}  // namespace
}  // namespace VWSim
