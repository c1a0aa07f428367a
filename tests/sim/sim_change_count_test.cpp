/*
 * Checks that the simulator's change count stays put while code reads or rewrites equal values,
 * and moves when something is altered. Both tests start from a Rig, a drawing populated with a
 * device, a record, layers, a saved setting and a data block. The first test sends it through
 * ReadEverything and expects the same count and the same drawing text. The second runs a table of
 * cases, giving each a new Rig, and samples the count between a preparation step and the change
 * under test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sdk/host.h"
#include "sim/sim_vectorworks.h"
#include "sim_test_support.h"

namespace VWSim {
namespace {

using VWSdk::AcquireComponent;
using VWSdk::ObjectHandle;

// Shared by the block the rig saves and by the load and re-save in ReadEverything, so the re-save
// meets an existing entry. The case for a new tag has to use different characters.
constexpr VWSdk::FourCharTag kTag = VWSdk::MakeFourCharTag('R', 'B', 'k', 's');

// A small drawing with something of every kind the change count watches.
struct Rig {
    // Declared before sim, so it is destroyed after it: the directory holding settings.json
    // outlives the simulator that was pointed at it.
    testing::TempDir dir;
    SimVectorworks sim;
    ObjectHandle device;
    ObjectHandle record;
    ObjectHandle format;
    ObjectHandle design_layer;
    ObjectHandle other_layer;
    VWSdk::DataBlock block;

    // The values stored here are the ones ReadEverything writes back: "F-1", "c-1" and the block.
    // Change one side alone and a harmless rewrite becomes a real change. The parameter "Channel"
    // is not set here, so the "12" written back has to match what testing::SpotSpec supplies.
    Rig() {
        sim.AddSymbolDefinition("Spot", {testing::Box(1, 2)});
        other_layer = sim.AddDesignLayer("Truss");
        design_layer = sim.FindLayer("Design Layer-1");
        LightingDeviceSpec spec = testing::SpotSpec("U-1");
        // Adding the device with this spec is what brings both the record format and the attached
        // record into the drawing; the two lookups below depend on it and must come after
        // AddLightingDevice.
        spec.records = {{"Rigbinder", {{"Fixture", "F-1"}}}};
        device = sim.AddLightingDevice(spec);
        format = sim.Records().FindRecordFormat("Rigbinder");
        record = sim.Records().FindAttachedRecord(device, "Rigbinder");
        sim.UseSettingsFile(dir.File("settings.json"));
        sim.Settings().WriteSavedSetting("RGVectorworksSync", "cursor", "c-1");
        block.SetText(1, 1, "document-id");
        sim.Document().SaveDataBlock(sim.Document().GetDrawingHeader(), kTag, block);
    }
};

// Everything that could be read while waiting for quiet, writes of what is
// already there included.
void ReadEverything(Rig& rig) {
    // The reads come first and the equal-value writes last, all on one simulator, so a single
    // comparison of the count afterwards covers the lot. A failure therefore does not say which
    // call moved it; to find out, compare the count between calls.
    SimVectorworks& sim = rig.sim;
    (void)sim.LightingDevices();
    (void)sim.Records().ReadParameter(rig.device, "Channel");
    (void)sim.Records().ReadRecordField(rig.record, "Fixture");
    (void)sim.Records().GetAttachedRecords(rig.device);
    (void)sim.Objects().GetObjectUuid(rig.device);
    (void)sim.Objects().GetBoundingCube(rig.device);
    (void)sim.Objects().GetEntityMatrix(rig.device);
    (void)sim.Objects().GetObjectVariable(rig.device, 1);
    (void)sim.Layers().GetLayers();
    (void)sim.Layers().GetLayerOfObject(rig.device);
    (void)sim.Settings().ReadSavedSetting("RGVectorworksSync", "cursor");
    VWSdk::DataBlock loaded;
    (void)sim.Document().LoadDataBlock(sim.Document().GetDrawingHeader(), kTag, loaded);
    {
        // The inner scope releases the component before the calls that follow. Nothing is set or
        // committed through it, so attaching and reading are all that is exercised.
        auto data = AcquireComponent<VWSdk::ILightingDeviceData>(sim);
        data->Attach(rig.device);
        (void)data->GetFieldValue("Mode", VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode);
    }
    (void)sim.DrawingText();
    // Idle ticks with no work waiting must not count. The table below has the opposite case, where
    // a tick delivers delayed geometry and does move the count.
    sim.Idle(5);
    // Writes that store what is already there.
    sim.Records().WriteParameter(rig.device, "Channel", "12");
    sim.Records().WriteRecordField(rig.record, "Fixture", "F-1");
    sim.Settings().WriteSavedSetting("RGVectorworksSync", "cursor", "c-1");
    sim.Document().SaveDataBlock(sim.Document().GetDrawingHeader(), kTag, rig.block);
    // The next three calls rely on the rig's state: the first design layer is still active after
    // "Truss" was added, "Truss" has not been hidden, and the active document is activated again.
    sim.Layers().SetActiveLayer(rig.design_layer);
    sim.SetLayerVisibility(rig.other_layer, VWSdk::LayerVisibility::kVisible);
    sim.ActivateDocument(sim.ActiveDocument());
}

// The drawing text is compared as well as the count, so a rewrite that altered the drawing without
// being counted would also fail. The count is sampled before the first DrawingText call, which
// makes that call part of what must leave it alone.
TEST(SimChangeCount, ReadingAndRewritingTheSameValuesLeaveItUnchanged) {
    Rig rig;
    const uint64_t before = rig.sim.ChangeCount();
    const std::string text_before = rig.sim.DrawingText();
    ReadEverything(rig);
    EXPECT_EQ(rig.sim.ChangeCount(), before);
    EXPECT_EQ(rig.sim.DrawingText(), text_before);
}

TEST(SimChangeCount, EveryKindOfChangeMovesIt) {
    // Setup that itself moves the count belongs in prepare; otherwise the case would pass even if
    // the change under test went uncounted.
    struct Case {
        const char* name;
        std::function<void(Rig&)> prepare;  // not counted
        std::function<void(Rig&)> change;
    };
    // The loop calls prepare unconditionally, and calling an empty std::function throws
    // std::bad_function_call, so cases without setup need this no-op.
    const auto none = [](Rig&) {};
    // Some rows mark the border with ReadEverything. Asking for a UUID counts when the device has
    // none yet, because one is assigned, and repeating a message in the message bar counts
    // although the text is equal.
    const Case cases[] = {
        {"parameter written", none,
         [](Rig& r) { r.sim.Records().WriteParameter(r.device, "Purpose", "Wash"); }},
        {"parameter that is also device data", none,
         [](Rig& r) { r.sim.Records().WriteParameter(r.device, "Channel", "13"); }},
        {"device data committed", none,
         [](Rig& r) {
             // A value that is set stays pending until Commit, so the case needs both calls.
             // "Extended" has to differ from the mode the device already holds, or this would be a
             // rewrite of the same value.
             auto data = AcquireComponent<VWSdk::ILightingDeviceData>(r.sim);
             data->Attach(r.device);
             data->SetFieldValue("Mode", "Extended", VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode);
             data->Commit();
         }},
        {"record field written", none,
         [](Rig& r) { r.sim.Records().WriteRecordField(r.record, "Fixture", "F-2"); }},
        {"record format created", none, [](Rig& r) { r.sim.Records().CreateRecordFormat("Other"); }},
        {"record format field added", none,
         [](Rig& r) { r.sim.Records().AddTextField(r.format, "Note", ""); }},
        {"record attached",
         [](Rig& r) {
             // Creating a format is a change of its own, so it happens in prepare and leaves the
             // attachment alone to be measured.
             r.sim.AddRecordFormat("Other", {{"A", "1"}});
         },
         [](Rig& r) {
             r.sim.Records().GetOrAttachRecord(r.device, r.sim.Records().FindRecordFormat("Other"));
         }},
        {"device moved", none,
         [](Rig& r) {
             // Starts from the current matrix so that the offset along x is the one thing that
             // differs.
             VWSdk::TransformMatrix m = r.sim.Objects().GetEntityMatrix(r.device);
             m.offset.x += 10;
             r.sim.Objects().SetEntityMatrix(r.device, m);
         }},
        {"object variable set", none,
         [](Rig& r) { r.sim.Objects().SetObjectVariable(r.device, 7, VWSdk::ObjectVariable{int16_t{3}}); }},
        {"layer type set", none,
         [](Rig& r) {
             r.sim.Objects().SetObjectVariable(r.other_layer, VWSdk::ObjectVariables::kLayerType,
                                               VWSdk::ObjectVariable{VWSdk::LayerTypes::kSheetLayer});
         }},
        {"device created", none,
         [](Rig& r) {
             r.sim.Objects().CreatePluginObject(VWSdk::kLightingDevicePluginName, {1, 2}, 0, false, false);
         }},
        {"device deleted", none, [](Rig& r) { r.sim.Objects().DeleteObject(r.device); }},
        {"device reset", none, [](Rig& r) { r.sim.Objects().ResetObject(r.device); }},
        {"geometry generated on a later tick",
         [](Rig& r) {
             // The delay has to be set before the reset, so that the geometry is still outstanding
             // when the count is sampled. The reset counts by itself, which is why it sits in
             // prepare; Idle(1) then supplies the one tick waited for.
             r.sim.Faults().geometry_delay_ticks = 1;
             r.sim.Objects().ResetObject(r.device);
         },
         [](Rig& r) { r.sim.Idle(1); }},
        {"UUID assigned when first asked",
         [](Rig& r) { r.device = r.sim.AddLightingDevice(LightingDeviceSpec{}); },
         [](Rig& r) { r.sim.Objects().GetObjectUuid(r.device); }},
        {"active layer", none, [](Rig& r) { r.sim.Layers().SetActiveLayer(r.other_layer); }},
        {"layer hidden", none,
         [](Rig& r) { r.sim.SetLayerVisibility(r.other_layer, VWSdk::LayerVisibility::kHidden); }},
        {"class hidden", none, [](Rig& r) { r.sim.SetClassVisible("None", false); }},
        {"layer added", none, [](Rig& r) { r.sim.AddDesignLayer("Floor"); }},
        {"device moved to another layer", none, [](Rig& r) { r.sim.MoveObjectTo(r.device, r.other_layer); }},
        {"device grouped", none, [](Rig& r) { r.sim.GroupObjects({r.device}); }},
        {"group dissolved", [](Rig& r) { r.sim.GroupObjects({r.device}); },
         [](Rig& r) { r.sim.Ungroup(r.sim.Objects().GetParent(r.device)); }},
        {"brought to front", [](Rig& r) { r.sim.AddLightingDevice(testing::SpotSpec("U-2")); },
         [](Rig& r) { r.sim.BringToFront(r.device); }},
        {"sent to back", [](Rig& r) { r.sim.AddLightingDevice(testing::SpotSpec("U-2")); },
         [](Rig& r) { r.sim.SendToBack(r.sim.Objects().FindObjectByUuid("U-2")); }},
        {"layer order", none, [](Rig& r) { r.sim.MoveLayer(r.other_layer, 0); }},
        {"copy pasted", none, [](Rig& r) { r.sim.PasteCopy(r.device); }},
        {"deleted by the user", none, [](Rig& r) { r.sim.DeleteUndoably(r.device); }},
        {"layer deleted", none, [](Rig& r) { r.sim.DeleteUndoably(r.other_layer); }},
        {"deletion undone", [](Rig& r) { r.sim.DeleteUndoably(r.device); },
         [](Rig& r) { r.sim.UndoDeletion(); }},
        {"setting written", none,
         [](Rig& r) { r.sim.Settings().WriteSavedSetting("RGVectorworksSync", "cursor", "c-2"); }},
        {"setting added", none,
         [](Rig& r) { r.sim.Settings().WriteSavedSetting("RGVectorworksSync", "pending", ""); }},
        {"settings file read", none, [](Rig& r) { r.sim.UseSettingsFile(r.dir.File("other.json")); }},
        {"data block saved", none,
         [](Rig& r) {
             // Works on a copy, adding a text at (1, 2) beside the existing one at (1, 1), so the
             // saved block differs from the stored one.
             VWSdk::DataBlock changed = r.block;
             changed.SetText(1, 2, "more");
             r.sim.Document().SaveDataBlock(r.sim.Document().GetDrawingHeader(), kTag, changed);
         }},
        {"empty data block saved under a new tag", none,
         [](Rig& r) {
             // The block has no values, so the new tag is all that is added to the drawing, and
             // that must count.
             r.sim.Document().SaveDataBlock(r.sim.Document().GetDrawingHeader(),
                                            VWSdk::MakeFourCharTag('R', 'B', 'x', 'x'), {});
         }},
        {"message bar", none, [](Rig& r) { r.sim.Interface().ShowMessageBar("Rigbinder Sync started."); }},
        {"same message again", [](Rig& r) { r.sim.Interface().ShowMessageBar("again"); },
         [](Rig& r) { r.sim.Interface().ShowMessageBar("again"); }},
        {"message area", none,
         [](Rig& r) { AcquireComponent<VWSdk::IMessageArea>(r.sim)->SetMessage("from the component"); }},
        {"dialog run", none,
         [](Rig& r) {
             const VWSdk::DialogId dialog = r.sim.Interface().CreateModalDialog("Start Sync", "OK", "Cancel");
             r.sim.Interface().RunModalDialog(dialog, {});
         }},
        {"document opened", none, [](Rig& r) { r.sim.OpenDrawing(testing::ExampleDrawingPath()); }},
        {"other document activated", [](Rig& r) { r.sim.ActivateDocument(r.sim.NewDocument()); },
         [](Rig& r) { r.sim.ActivateDocument(1); }},
        {"document closed", none, [](Rig& r) { r.sim.CloseDocument(r.sim.ActiveDocument()); }},
        {"saved under a new name", none, [](Rig& r) { r.sim.SaveDocumentAs(r.dir.File("rig.json")); }},
    };
    // A new Rig per case keeps changes from piling up: a deleted device or closed document cannot
    // disturb the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.prepare(rig);
        const uint64_t before = rig.sim.ChangeCount();
        c.change(rig);
        // Tests for growth instead of an exact step, since one action may count several times; a
        // dialog, for example, is both created and run.
        EXPECT_GT(rig.sim.ChangeCount(), before);
    }
}

}  // namespace
}  // namespace VWSim
