/*
 * Checks the host services that plug-in code calls: the current host, saved settings, dialogs, the
 * message bar, components, documents, object search and records. Each test creates its own
 * simulator, acts through the SDK interfaces it hands out, and reads the outcome back through
 * those interfaces or through the simulator's own logs, such as Dialogs and PreparationCalls.
 * Settings and data blocks also go through a file and are read by a second simulator or a reopened
 * drawing.
 */
#include <gtest/gtest.h>

#include "sdk/current_host.h"
#include "sim/sim_vectorworks.h"
#include "sim_test_support.h"

namespace VWSim {
namespace {

using VWSdk::AcquireComponent;
using VWSdk::HostError;
using VWSdk::ObjectHandle;

TEST(SimHost, ScopedCurrentHostSwapsAndRestores) {
    SimVectorworks outer, inner;
    // Starts from no host, so the outcome does not depend on what ran before. The current host
    // then goes null, outer, inner, outer, null: each scope puts back the one it found, so scopes
    // must end in reverse order, as nested blocks do.
    VWSdk::SetCurrentHost(nullptr);
    EXPECT_THROW(VWSdk::RequireHost(), HostError);
    {
        VWSdk::ScopedCurrentHost a(&outer);
        {
            VWSdk::ScopedCurrentHost b(&inner);
            EXPECT_EQ(&VWSdk::RequireHost(), &inner);
        }
        EXPECT_EQ(VWSdk::CurrentHost(), &outer);
    }
    EXPECT_EQ(VWSdk::CurrentHost(), nullptr);
}

TEST(SimHost, SavedSettingsPersistAcrossRuns) {
    testing::TempDir dir;
    const std::string file = dir.File("settings.json");
    {
        // The first simulator is gone before the second opens the file, so what the second reads
        // can only come from disk.
        SimVectorworks first;
        first.UseSettingsFile(file);
        first.Settings().WriteSavedSetting("RGVectorworksSync", "cursor", "c-17");
        // An empty value counts as saved: it reads back as an empty string, while a name never
        // written reads as nullopt.
        first.Settings().WriteSavedSetting("RGVectorworksSync", "cleared", "");
        first.Settings().WriteSavedSetting("Other", "cursor", "elsewhere");
        // The bytes FF FE are not valid UTF-8. The write raises and leaves no entry, and the
        // settings saved before it stay readable.
        EXPECT_THROW(first.Settings().WriteSavedSetting("RGVectorworksSync", "bad", std::string("\xff\xfe")), HostError);
    }
    SimVectorworks second;
    second.UseSettingsFile(file);
    auto& settings = second.Settings();
    EXPECT_EQ(settings.ReadSavedSetting("RGVectorworksSync", "cursor"), "c-17");
    EXPECT_EQ(settings.ReadSavedSetting("RGVectorworksSync", "cleared"), "");
    EXPECT_EQ(settings.ReadSavedSetting("Other", "cursor"), "elsewhere");
    EXPECT_EQ(settings.ReadSavedSetting("RGVectorworksSync", "bad"), std::nullopt);
    EXPECT_EQ(settings.ReadSavedSetting("RGVectorworksSync", "never"), std::nullopt);
}

TEST(SimHost, ScriptedDialogAnswers) {
    struct Case {
        const char* name;
        std::optional<DialogAnswer> answer;
        const char* cancel_button;
        // The item number that RunModalDialog returns: 1 for OK, 2 for Cancel.
        int32_t closed_with;
        std::string read_in_handler;  // item 5 when item 1 was hit
    };
    // An emptied field differs from an untouched one: the first reads as an empty string, the
    // second as the default text. A dialog nobody answers is cancelled if it has a cancel button.
    // With an empty label for that button it closes with 1 instead, and the handler reads the
    // default text.
    const Case cases[] = {
        {"OK with text", DialogAnswer::OkWithText("RGCFG1:xyz"), "Cancel", 1, "RGCFG1:xyz"},
        {"OK unchanged", DialogAnswer::Ok(), "Cancel", 1, "default"},
        {"OK emptied", DialogAnswer::OkWithText(""), "Cancel", 1, ""},
        {"Cancel", DialogAnswer::Cancel(), "Cancel", 2, ""},
        {"nobody answers", std::nullopt, "Cancel", 2, ""},
        {"nobody answers, no cancel button", std::nullopt, "", 1, "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimVectorworks sim;
        if (c.answer) sim.ScriptDialogAnswer(*c.answer);
        auto& ui = sim.Interface();
        const VWSdk::DialogId dialog = ui.CreateModalDialog("Connect", "OK", c.cancel_button);
        ui.AddStaticText(dialog, 4, "Paste the connection", 45);
        ui.AddEditText(dialog, 5, "default", 45, 1);
        ui.PlaceFirst(dialog, 4);
        ui.PlaceBelow(dialog, 5, 4);
        std::string read;
        // The text must be read inside the handler, while the dialog is open, because GetItemText
        // raises once RunModalDialog has returned. On Cancel the condition is false and the string
        // stays empty.
        const int32_t closed = ui.RunModalDialog(dialog, [&](int32_t item) {
            if (item == VWSdk::kOkButtonItem) read = ui.GetItemText(dialog, 5);
        });
        EXPECT_EQ(closed, c.closed_with);
        EXPECT_EQ(read, c.read_in_handler);
        EXPECT_THROW(ui.GetItemText(dialog, 5), HostError);  // closed dialogs are gone
        ASSERT_EQ(sim.Dialogs().size(), 1u);
        const DialogRecord& shown = sim.Dialogs()[0];
        EXPECT_EQ(shown.title, "Connect");
        ASSERT_EQ(shown.items.size(), 2u);
        // The record keeps the text the item was created with, even where the answer replaced it.
        EXPECT_EQ(shown.items[1].text, "default");
        EXPECT_EQ(shown.items[1].below, 4);
        EXPECT_EQ(sim.PendingDialogAnswers(), 0u);
    }
}

TEST(SimHost, MessageBarAndMessageArea) {
    SimVectorworks sim;
    sim.Interface().ShowMessageBar("Rigbinder Sync: connected.");
    EXPECT_EQ(sim.MessageBar(), "Rigbinder Sync: connected.");
    {
        // The message area writes to the same text as ShowMessageBar. An empty message clears the
        // bar and still counts as an entry in the history.
        auto area = AcquireComponent<VWSdk::IMessageArea>(sim);
        ASSERT_TRUE(area);
        area->SetMessage("");
    }
    EXPECT_EQ(sim.MessageBar(), "");
    EXPECT_EQ(sim.MessageBarHistory(), (std::vector<std::string>{"Rigbinder Sync: connected.", ""}));
}

TEST(SimHost, ComponentsAreCountedAndSurviveTheHost) {
    VWSdk::ComponentPtr<VWSdk::IObjectChangeNotifier> kept;
    {
        SimVectorworks sim;
        const ObjectHandle device = sim.AddLightingDevice(testing::SpotSpec("U-1"));
        kept = AcquireComponent<VWSdk::IObjectChangeNotifier>(sim);
        {
            auto copy = kept;
            auto data = AcquireComponent<VWSdk::ILightingDeviceData>(sim);
            // Three references: kept, its copy and data. The last two end with the block, which
            // brings the count back to 1.
            EXPECT_EQ(sim.OutstandingComponentReferences(), 3);
        }
        EXPECT_EQ(sim.OutstandingComponentReferences(), 1);
        kept->NotifyObjectChanged(device);
        EXPECT_EQ(sim.ChangeNotifications(), std::vector<ObjectHandle>{device});
        EXPECT_EQ(sim.QueryComponent({"00000000-0000-0000-0000-000000000000"}), nullptr);
    }
    // The component outlives its host here. A call on it raises, and the handle value does not
    // matter because no drawing is left to look it up in.
    EXPECT_THROW(kept->NotifyObjectChanged(ObjectHandle{1}), HostError);
}

TEST(SimHost, DocumentFileIdentifierAndDataBlocks) {
    testing::TempDir dir;
    SimVectorworks sim;
    auto file = AcquireComponent<VWSdk::IFileIdentifier>(sim);
    EXPECT_FALSE(sim.Document().FillActiveDocumentFile(*file));  // untitled
    sim.SaveDocumentAs(dir.File("show.json"));
    ASSERT_TRUE(sim.Document().FillActiveDocumentFile(*file));
    EXPECT_EQ(file->GetPathText(), dir.File("show.json"));

    const ObjectHandle header = sim.Document().GetDrawingHeader();
    VWSdk::DataBlock block;
    EXPECT_FALSE(sim.Document().LoadDataBlock(header, 0x52426B73, block));
    block.SetText(1, 2, "guid");
    sim.Document().SaveDataBlock(header, 0x52426B73, block);
    // SaveDataBlock changes the open drawing only; SaveDocument writes it to the path given
    // earlier, from which the drawing is reopened below.
    sim.SaveDocument();

    const DocumentId second = sim.NewDocument();
    // The header is fetched again because it belongs to the active document, and a new document
    // starts without the block.
    EXPECT_FALSE(sim.Document().LoadDataBlock(sim.Document().GetDrawingHeader(), 0x52426B73, block));
    sim.CloseDocument(second);
    sim.OpenDrawing(dir.File("show.json"));
    VWSdk::DataBlock reread;
    ASSERT_TRUE(sim.Document().LoadDataBlock(sim.Document().GetDrawingHeader(), 0x52426B73, reread));
    EXPECT_EQ(reread.GetText(1, 2), "guid");
}

TEST(SimHost, SearchAndContainment) {
    SimVectorworks sim;
    sim.AddSymbolDefinition("Spot", {testing::Box(1.0, 2.0)});
    const ObjectHandle first_layer = sim.FindLayer("Design Layer-1");
    const ObjectHandle a = sim.AddLightingDevice(testing::SpotSpec("A"));
    const ObjectHandle group = sim.AddGroup(first_layer);
    const ObjectHandle inner = sim.AddGroup(group);
    sim.AddDesignLayer("Second");
    LightingDeviceSpec on_second = testing::SpotSpec("C");
    on_second.layer = "Second";
    const ObjectHandle c = sim.AddLightingDevice(on_second);
    sim.Objects().PrepareObjectCreation("Lighting Device", 0);
    const ObjectHandle created = sim.Objects().CreatePluginObject("Lighting Device", {5.0, 6.0}, 0.0, true, true);
    const ObjectHandle other_plugin = sim.Objects().CreatePluginObject("Truss", {}, 0.0, true, true);
    // One inside the nested group: the search finds it there, in drawing order.
    LightingDeviceSpec nested = testing::SpotSpec("B");
    nested.group = inner;
    const ObjectHandle b = sim.AddLightingDevice(nested);

    std::vector<ObjectHandle> visited;
    // The search enters groups, so b is found although it lies two groups down, and it passes over
    // the Truss object. Deleting c from the callback is allowed: the walk goes on and leaves out
    // the deleted device.
    sim.Objects().ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](ObjectHandle o) {
        visited.push_back(o);
        if (o == a) sim.Objects().DeleteObject(c);  // deleted before its turn: not visited
    });
    EXPECT_EQ(visited, (std::vector<ObjectHandle>{a, b, created}));
    // Criteria the simulator does not support raise, so a wrong query cannot pass for a drawing
    // without matches.
    EXPECT_THROW(sim.Objects().ForEachObjectMatching("((T=86))", [](ObjectHandle) {}), HostError);

    EXPECT_EQ(sim.Objects().FirstMember(first_layer), a);
    EXPECT_EQ(sim.Objects().NextObject(a), group);
    EXPECT_EQ(sim.Objects().FirstMember(group), inner);
    EXPECT_EQ(sim.Layers().GetLayerOfObject(b), first_layer);
    // The lookup climbs through containers of different kinds: from b through two groups, and here
    // from the geometry inside device a.
    EXPECT_EQ(sim.Layers().GetLayerOfObject(sim.Objects().FirstMember(a)), first_layer);
    EXPECT_EQ(sim.Objects().GetParent(first_layer), VWSdk::kNoObject);
    EXPECT_EQ(sim.Layers().GetLayers().size(), 2u);
    EXPECT_EQ(sim.Objects().GetObjectType(other_plugin), VWSdk::ObjectTypes::kPluginObject);
    // Only the explicit preparation is logged: neither AddLightingDevice nor the Truss creation
    // adds an entry.
    EXPECT_EQ(sim.PreparationCalls(), std::vector<std::string>{"Lighting Device:0"});
    EXPECT_EQ(sim.Records().ReadParameter(created, "Device Type"), "Light");
    EXPECT_EQ(sim.PlacementOf(created).x, 5.0);

    // Deleted objects: queries answer "no object", reads raise.
    sim.Objects().DeleteObject(a);
    EXPECT_EQ(sim.Objects().GetObjectType(a), VWSdk::ObjectTypes::kNone);
    EXPECT_EQ(sim.Objects().GetObjectUuid(a), std::nullopt);
    EXPECT_EQ(sim.Objects().FindObjectByUuid("A"), VWSdk::kNoObject);
    EXPECT_THROW(sim.Records().ReadParameter(a, "Channel"), HostError);
    EXPECT_THROW(sim.Objects().GetEntityMatrix(a), HostError);
}

TEST(SimHost, RecordsAndLayerKinds) {
    SimVectorworks sim;
    const ObjectHandle device = sim.AddLightingDevice(testing::SpotSpec("U-1"));
    auto& records = sim.Records();
    EXPECT_EQ(records.FindRecordFormat("__Rigbinder Fixture Identity"), VWSdk::kNoObject);
    const ObjectHandle format = records.CreateRecordFormat("__Rigbinder Fixture Identity");
    ASSERT_NE(format, VWSdk::kNoObject);
    // Creating a name that is taken gives no object rather than the existing format, so a caller
    // has to look for it with FindRecordFormat.
    EXPECT_EQ(records.CreateRecordFormat("__Rigbinder Fixture Identity"), VWSdk::kNoObject);
    EXPECT_FALSE(records.FormatHasField(format, "Fixture Sync ID"));
    EXPECT_EQ(records.FindAttachedRecord(device, "__Rigbinder Fixture Identity"), VWSdk::kNoObject);
    // Attaches a record on this first call. The later call with the same device and format returns
    // the same record instead of adding a second.
    const ObjectHandle record = records.GetOrAttachRecord(device, format);
    records.AddTextField(format, "Fixture Sync ID", "");  // attached records gain the field
    records.WriteRecordField(record, "Fixture Sync ID", "rb-1");
    EXPECT_EQ(records.GetOrAttachRecord(device, format), record);
    EXPECT_EQ(records.FindAttachedRecord(device, "__Rigbinder Fixture Identity"), record);
    EXPECT_EQ(records.ReadRecordField(record, "Fixture Sync ID"), "rb-1");
    EXPECT_EQ(records.GetRecordFormatName(record), "__Rigbinder Fixture Identity");
    EXPECT_TRUE(sim.Objects().SetObjectVariable(format, VWSdk::ObjectVariables::kRecordFormatFlag900, false));
    EXPECT_EQ(sim.Objects().GetObjectVariable(format, VWSdk::ObjectVariables::kRecordFormatFlag900),
              VWSdk::ObjectVariable{false});

    const ObjectHandle sheet = sim.AddSheetLayer("Sheet");
    EXPECT_EQ(sim.Objects().GetObjectVariable(sheet, VWSdk::ObjectVariables::kLayerType),
              VWSdk::ObjectVariable{VWSdk::LayerTypes::kSheetLayer});
    EXPECT_EQ(sim.Objects().GetObjectVariable(sim.FindLayer("Design Layer-1"), VWSdk::ObjectVariables::kLayerType),
              VWSdk::ObjectVariable{VWSdk::LayerTypes::kDesignLayer});
    sim.Layers().SetActiveLayer(sheet);
    EXPECT_EQ(sim.Layers().GetActiveLayer(), sheet);
    sim.SetLayerVisibility(sheet, VWSdk::LayerVisibility::kHidden);
    EXPECT_EQ(sim.Layers().GetLayerVisibility(sheet), VWSdk::LayerVisibility::kHidden);
    EXPECT_EQ(sim.Layers().GetObjectClass(device), "None");
    EXPECT_TRUE(sim.Layers().IsClassVisible("None"));
}

}  // namespace
}  // namespace VWSim
