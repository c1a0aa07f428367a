/*
 * Checks reading and writing of drawing files. The example drawing and one built in code go
 * through a load and save cycle and must come back the same. Damaged texts and groups nested too
 * deep must be refused with DrawingFileError, leaving the document that was active before in
 * place. NestedGroupsDrawing generates the deep input, both just past the limit and far beyond it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/sim_vectorworks.h"
#include "sim_test_support.h"

namespace VWSim {
namespace {

using VWSdk::ObjectHandle;

// Binary mode keeps line endings as they are in the file. A file that cannot be opened gives an
// empty string, which the JSON parser then rejects with an exception, so a missing example fails
// the test.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both sides are parsed before comparing, so whitespace and the order of keys in the example file
// do not matter, while a lost or altered value does.
TEST(SimDrawingFile, ExampleDrawingLoadsAndSavesUnchanged) {
    SimVectorworks sim;
    sim.OpenDrawing(testing::ExampleDrawingPath());
    EXPECT_EQ(nlohmann::json::parse(sim.DrawingText()),
              nlohmann::json::parse(ReadFile(testing::ExampleDrawingPath())));

    // What the example holds: seven Lighting Devices on two design layers (three in a group).
    const auto devices = sim.LightingDevices();
    // An assertion that stops the test, because the checks below index up to devices[6].
    ASSERT_EQ(devices.size(), 7u);
    EXPECT_EQ(sim.Layers().GetLayerOfObject(devices[0]), sim.FindLayer("FOH Truss"));
    // This device's parent is a group, as the next check shows, so its layer has to be found
    // through the group and not from the direct parent.
    EXPECT_EQ(sim.Layers().GetLayerOfObject(devices[6]), sim.FindLayer("Mid Truss"));
    EXPECT_EQ(sim.Objects().GetObjectType(sim.Objects().GetParent(devices[6])), VWSdk::ObjectTypes::kGroup);
    EXPECT_TRUE(sim.HasGeometry(devices[0]));
    const ObjectHandle identity =
        sim.Records().FindAttachedRecord(devices[0], "__Rigbinder Fixture Identity");
    EXPECT_EQ(sim.Records().ReadRecordField(identity, "Fixture Sync ID"), "rb-fx-0001");
    EXPECT_FALSE(sim.Layers().IsClassVisible("Rigging"));
    EXPECT_EQ(sim.DocumentPath(), testing::ExampleDrawingPath());
}

// Fills a drawing with values unlike the defaults, such as a hidden layer, a hidden class, a
// negative rotation and nested groups, because a property that is dropped on saving but equals its
// default would go unnoticed.
TEST(SimDrawingFile, BuiltDrawingRoundTripsThroughAFile) {
    testing::TempDir dir;
    SimVectorworks sim;
    sim.AddSymbolDefinition("Spot", {testing::Box(1.0, 2.0), {{-3.0, 0.0, 0.0}, {3.0, 0.5, 0.25}}});
    sim.AddSymbolDefinition("Empty", {});
    const ObjectHandle upper = sim.AddDesignLayer("Upper");
    sim.SetLayerVisibility(upper, VWSdk::LayerVisibility::kHidden);
    sim.AddSheetLayer("Sheet");
    sim.AddClass("Hidden Class", false);

    LightingDeviceSpec spec = testing::SpotSpec("A-1");
    spec.layer = "Upper";
    spec.class_name = "Hidden Class";
    spec.name = "Named Device";
    spec.placement = {12.5, -7.25, 300.0, 33.3};
    // The accented letter and the line break make the text pass through JSON encoding and escaping
    // in both directions.
    spec.records = {{"Notes", {{"Text", "héllo\nworld"}}}};
    sim.AddLightingDevice(spec);
    LightingDeviceSpec bare;
    bare.generate_geometry = false;
    bare.placement.rotation = -90.0;
    const ObjectHandle group = sim.AddGroup(sim.FindLayer("Design Layer-1"));
    sim.AddLightingDevice(bare);
    sim.AddSymbolInstance(group, "Spot", {1.0, 2.0, 3.0, 45.0});
    // Puts a group inside a group, so members have to be written and read recursively.
    sim.AddRectangle(sim.AddGroup(group), {{0.0, 0.0, 0.0}, {1.0, 1.0, 0.0}});
    sim.SetObjectUuid(group, "G-1");

    VWSdk::DataBlock block;
    block.SetText(1, 1, "RGCFG1:abc");
    // An empty text in a distant cell; the block loaded later must still compare equal with it
    // included.
    block.SetText(1, 100, "");
    sim.Document().SaveDataBlock(sim.Document().GetDrawingHeader(),
                                 VWSdk::MakeFourCharTag('R', 'B', 'k', 's'), block);
    const ObjectHandle format = sim.Records().CreateRecordFormat("__Rigbinder Fixture Identity");
    sim.Records().AddTextField(format, "Fixture Sync ID", "");
    sim.Objects().SetObjectVariable(format, VWSdk::ObjectVariables::kRecordFormatFlag900, false);
    // A layer other than the initial one, so the check after reopening shows that the active layer
    // was stored and not merely defaulted.
    sim.Layers().SetActiveLayer(upper);

    // Taken before saving, and compared as exact text this time, so saving and reopening must
    // reproduce formatting and order too.
    const std::string first = sim.DrawingText();
    sim.SaveDocumentAs(dir.File("built.json"));
    SimVectorworks reopened;
    reopened.OpenDrawing(dir.File("built.json"));
    EXPECT_EQ(reopened.DrawingText(), first);
    EXPECT_EQ(reopened.Layers().GetActiveLayer(), reopened.FindLayer("Upper"));
    VWSdk::DataBlock loaded;
    // The tag is written as a number to pin down the packing: R, B, k and s are 0x52, 0x42, 0x6B
    // and 0x73, with the first character in the highest byte.
    ASSERT_TRUE(
        reopened.Document().LoadDataBlock(reopened.Document().GetDrawingHeader(), 0x52426B73, loaded));
    EXPECT_EQ(loaded, block);
    EXPECT_EQ(reopened.Objects().FindObjectByUuid("A-1"), reopened.Objects().FindNamedObject("Named Device"));
}

TEST(SimDrawingFile, MalformedDrawingsAreRefusedAndLeaveTheActiveDocument) {
    // A valid beginning that stops after a comma; a case appends its remaining keys and the
    // closing brace. The cases built on it thus get past the format and version checks and fail on
    // their own defect.
    const std::string head = R"({"format": "rgsync-sim-drawing", "version": 1, )";
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{"},
        {"another format", R"({"format": "something", "version": 1})"},
        {"another version", R"({"format": "rgsync-sim-drawing", "version": 7})"},
        {"unknown kind", head + R"("layers": [{"name": "L", "objects": [{"kind": "teapot"}]}]})"},
        {"unknown symbol",
         head + R"("layers": [{"name": "L", "objects": [{"kind": "symbol", "symbol": "X"}]}]})"},
        {"duplicate names", head + R"("layers": [{"name": "L"}, {"name": "L"}]})"},
        {"bad layer type", head + R"("layers": [{"name": "L", "type": "paper"}]})"},
        {"parameter not text", head + R"("layers": [{"name": "L", "objects": [{"kind": "lighting_device",
            "parameters": {"Channel": 12}}]}]})"},
        {"bad tag", head + R"("data_blocks": [{"tag": "TOOLONG", "values": []}]})"},
        {"active layer unknown", head + R"("layers": [{"name": "L"}], "active_layer": "M"})"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        SimVectorworks sim;
        const DocumentId before = sim.ActiveDocument();
        EXPECT_THROW(sim.OpenDrawingText(text), DrawingFileError);
        EXPECT_EQ(sim.ActiveDocument(), before);
        // The document must keep its contents as well as its id: finding the initial layer shows
        // that it was not emptied before the error was noticed.
        EXPECT_NE(sim.FindLayer("Design Layer-1"), VWSdk::kNoObject);
    }
}

// A layer whose objects are `levels` groups, each inside the one before, the
// innermost holding a locus.
std::string NestedGroupsDrawing(int levels) {
    // With levels = 2 the layer holds a group, which holds a group, which holds the locus. The
    // text is built with loops, so 200000 levels cost no stack here. A level adds 32 characters,
    // 30 to open and 2 to close, which the 48 reserved cover.
    std::string text =
        R"({"format": "rgsync-sim-drawing", "version": 1, "layers": [{"name": "L", "objects": [)";
    text.reserve(text.size() + static_cast<size_t>(levels) * 48);
    for (int i = 0; i < levels; ++i) text += R"({"kind": "group", "members": [)";
    text += R"({"kind": "locus", "at": [0, 0, 0]})";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text + "]}]}";
}

TEST(SimDrawingFile, GroupsNestedTooDeepAreRefusedWithoutExhaustingTheStack) {
    SimVectorworks sim;
    const DocumentId before = sim.ActiveDocument();
    // The locus counts as a level too, so kMaxObjectNesting groups are one level too many, while
    // one group fewer, as used below, just fits. The huge value shows that the depth is checked
    // during reading, before recursion can exhaust the stack.
    for (const int levels : {kMaxObjectNesting, 200000}) {
        SCOPED_TRACE(levels);
        // A plain try block, because the message is examined too; an exception of another type
        // would escape and fail the test.
        try {
            sim.OpenDrawingText(NestedGroupsDrawing(levels));
            FAIL() << "the drawing was read";
        } catch (const DrawingFileError& e) {
            EXPECT_NE(std::string(e.what()).find("nested more than 100 levels deep"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(sim.ActiveDocument(), before);
    }
    // At the limit the drawing reads and writes back the same.
    const DocumentId deepest = sim.OpenDrawingText(NestedGroupsDrawing(kMaxObjectNesting - 1));
    EXPECT_NE(deepest, before);
    EXPECT_EQ(nlohmann::json::parse(sim.DrawingText())["layers"][0]["objects"].size(), 1u);
    SimVectorworks reopened;
    reopened.OpenDrawingText(sim.DrawingText());
    EXPECT_EQ(reopened.DrawingText(), sim.DrawingText());
}

}  // namespace
}  // namespace VWSim
