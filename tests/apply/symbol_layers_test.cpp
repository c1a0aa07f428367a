/*
 * Checks how a symbol is chosen for a fixture, how layers are found and activated, and how objects
 * are searched for symbol instances and extent. A symbol name in the payload decides alone and
 * fails when it is unusable; without one, the device's current symbol or the one remembered for
 * the fixture type is used, or else the name is empty. Problems are raised as ApplyFailure, whose
 * text the tests compare. The simulator and settings keep their state within a test, so the order
 * of its steps matters.
 */
#include <gtest/gtest.h>

#include "apply/apply_failure.h"
#include "apply/design_layers.h"
#include "apply/symbol_memory.h"
#include "apply/symbol_resolution.h"
#include "apply_test_fixture.h"

namespace RGSync::testing {
namespace {

using SymbolLayerTest = ApplyTest;

const VWSdk::BoundingCube kCube{{0, 0, 0}, {1, 1, 1}};

// Only ApplyFailure is turned into text; any other exception leaves the test body and fails the
// test. The text is returned as a string because the caught failure may end with its handler, and
// a bare pointer from what() would then dangle.
template <class F>
std::string FailureOf(F&& call) {
    try {
        call();
    } catch (const ApplyFailure& failure) {
        return failure.what();
    }
    return "<no failure>";
}

TEST_F(SymbolLayerTest, SymbolDefinitionUsable) {
    sim.AddSymbolDefinition("Spot", {kCube});
    sim.AddSymbolDefinition("Empty", {});
    EXPECT_TRUE(SymbolDefinitionUsable(sim, "Spot"));
    EXPECT_FALSE(SymbolDefinitionUsable(sim, "Empty"));
    EXPECT_FALSE(SymbolDefinitionUsable(sim, "Missing"));
    EXPECT_FALSE(SymbolDefinitionUsable(sim, "Design Layer-1"));  // named, but a layer
    EXPECT_FALSE(SymbolDefinitionUsable(sim, ""));
}

TEST_F(SymbolLayerTest, ResolveFixtureSymbol) {
    sim.AddSymbolDefinition("Spot", {kCube});
    sim.AddSymbolDefinition("Wash", {kCube});
    sim.AddSymbolDefinition("Empty", {});
    // The space and tab around the name must be trimmed before the lookup, since the definition is
    // called plain Spot.
    const auto on_spot = AddDevice("U-1", DeviceOptions().Set("Symbol Name", " Spot\t"));
    const auto on_deleted = AddDevice("U-2", DeviceOptions().Set("Symbol Name", "Gone"));
    ApplySession session(sim, memory);
    FixturePayload payload;
    payload.canonical_values = {{"fixture_type", "Mover"}};

    payload.symbol_name = "Wash";
    EXPECT_EQ(ResolveFixtureSymbol(session, payload, on_spot), "Wash");
    // A payload name that cannot be used raises even though the device has a usable Spot: the
    // request is not silently replaced.
    payload.symbol_name = "Empty";
    EXPECT_EQ(FailureOf([&] { ResolveFixtureSymbol(session, payload, on_spot); }), kSymbolMissingMessage);
    payload.symbol_name = "Missing";
    EXPECT_EQ(FailureOf([&] { ResolveFixtureSymbol(session, payload, VWSdk::kNoObject); }), kSymbolMissingMessage);

    payload.symbol_name.clear();
    EXPECT_EQ(ResolveFixtureSymbol(session, payload, on_spot), "Spot");
    // Gone has no definition and nothing is remembered yet, so the answer is empty rather than a
    // failure.
    EXPECT_EQ(ResolveFixtureSymbol(session, payload, on_deleted), "");
    EXPECT_EQ(ResolveFixtureSymbol(session, payload, VWSdk::kNoObject), "");

    // The session was created before this entry, so the lookup must read the stored settings at
    // the time of the call.
    RememberFixtureSymbol(memory, "Mover", "Wash");
    EXPECT_EQ(ResolveFixtureSymbol(session, payload, on_deleted), "Wash");
    EXPECT_EQ(ResolveFixtureSymbol(session, payload, VWSdk::kNoObject), "Wash");
    RememberFixtureSymbol(memory, "Mover", "Empty");  // remembered but no longer usable
    EXPECT_EQ(ResolveFixtureSymbol(session, payload, VWSdk::kNoObject), "");

    // Without a memory the fallback is gone, even though the settings again hold a usable Wash for
    // Mover.
    ApplySession without_memory(sim, std::nullopt);
    RememberFixtureSymbol(memory, "Mover", "Wash");
    EXPECT_EQ(ResolveFixtureSymbol(without_memory, payload, VWSdk::kNoObject), "");
}

TEST_F(SymbolLayerTest, SymbolMemoryIsScopedToTheDocumentAndConnection) {
    RememberFixtureSymbol(memory, "Mover", "Wash");
    const std::string key = FixtureSymbolSettingKey(memory.document_binding, "Mover");
    // Both ways of building the key must agree, or symbols remembered under existing keys would no
    // longer be found.
    EXPECT_EQ(key, MakeBindingSettingKey(binding, "fixture_symbol:Mover")) << "the key stored so far";
    EXPECT_EQ(settings.settings.at(key), "Wash");
    EXPECT_EQ(ReadRememberedSymbol(memory, "Mover"), "Wash");
    EXPECT_EQ(ReadRememberedSymbol(memory, "Other"), std::nullopt);
    DocumentBinding another = binding;
    // Only the document identity differs, which is enough to give another key suffix and hide the
    // entry.
    another.document_identity = "another-document";
    const SymbolMemory other_memory{&settings, BindingKeySuffix(another)};
    EXPECT_EQ(ReadRememberedSymbol(other_memory, "Mover"), std::nullopt);
}

TEST_F(SymbolLayerTest, LayerOfObjectWalksUpThroughGroups) {
    const auto layer = sim.FindLayer("Design Layer-1");
    const auto group = sim.AddGroup(sim.AddGroup(layer));
    VWSim::LightingDeviceSpec spec = DeviceSpec("U-1");
    spec.group = group;
    const auto nested = sim.AddLightingDevice(spec);
    EXPECT_EQ(LayerOfObject(sim, nested), layer);
    EXPECT_EQ(LayerOfObject(sim, layer), layer);
    EXPECT_EQ(LayerOfObject(sim, VWSdk::kNoObject), VWSdk::kNoObject);
    const auto symbol = sim.AddSymbolDefinition("Spot", {kCube});
    EXPECT_EQ(LayerOfObject(sim, symbol), VWSdk::kNoObject);  // in the symbol library, on no layer
}

TEST_F(SymbolLayerTest, IsDesignLayer) {
    const auto design = sim.FindLayer("Design Layer-1");
    const auto sheet = sim.AddSheetLayer("Sheet-1");
    EXPECT_TRUE(IsDesignLayer(sim, design));
    EXPECT_FALSE(IsDesignLayer(sim, sheet));
    EXPECT_FALSE(IsDesignLayer(sim, VWSdk::kNoObject));
    EXPECT_FALSE(IsDesignLayer(sim, AddDevice("U-1")));
    // An unreadable type raises instead of answering false, which would pass a design layer off as
    // another kind.
    sim.Faults().layer_type_unreadable = true;
    EXPECT_EQ(FailureOf([&] { IsDesignLayer(sim, design); }), kLayerTypeUnreadableMessage);
}

TEST_F(SymbolLayerTest, EnsureActiveDesignLayer) {
    {
        const auto active = sim.FindLayer("Design Layer-1");
        sim.AddDesignLayer("Design Layer-2");
        EXPECT_EQ(EnsureActiveVectorworksDesignLayer(sim), active);
    }
    {
        VWSim::SimVectorworks drawing;
        drawing.NewDocument(false);
        const auto sheet = drawing.AddSheetLayer("Sheet-1");
        const auto first = drawing.AddDesignLayer("Lights");
        drawing.AddDesignLayer("Set");
        // The sheet layer must be active first, or the call would have nothing to switch and the
        // checks below would prove nothing.
        ASSERT_EQ(drawing.Layers().GetActiveLayer(), sheet);
        EXPECT_EQ(EnsureActiveVectorworksDesignLayer(drawing), first);
        EXPECT_EQ(drawing.Layers().GetActiveLayer(), first);
    }
    {
        VWSim::SimVectorworks drawing;
        drawing.NewDocument(false);
        drawing.AddSheetLayer("Sheet-1");
        EXPECT_EQ(FailureOf([&] { EnsureActiveVectorworksDesignLayer(drawing); }), kNoDesignLayerMessage);
        // This document has no layer at all, which gives the same message as one with only a sheet
        // layer.
        drawing.NewDocument(false);
        EXPECT_EQ(FailureOf([&] { EnsureActiveVectorworksDesignLayer(drawing); }), kNoDesignLayerMessage);
    }
    {
        VWSim::SimVectorworks drawing;
        drawing.NewDocument(false);
        const auto sheet = drawing.AddSheetLayer("Sheet-1");
        drawing.AddDesignLayer("Lights");
        drawing.Faults().layer_activation_ignored = true;
        // The activation has no effect here, so the call must check which layer is active
        // afterwards instead of assuming success.
        EXPECT_EQ(FailureOf([&] { EnsureActiveVectorworksDesignLayer(drawing); }), kDesignLayerNotActivatedMessage);
        EXPECT_EQ(drawing.Layers().GetActiveLayer(), sheet);
    }
    // Set last because the first block works on this same simulator and needs readable layer
    // types.
    sim.Faults().layer_type_unreadable = true;
    EXPECT_EQ(FailureOf([&] { EnsureActiveVectorworksDesignLayer(sim); }), kLayerTypeUnreadableMessage);
}

// A chain of `levels` groups below `top`; the innermost is returned.
VWSdk::ObjectHandle NestGroups(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle top, int levels) {
    VWSdk::ObjectHandle inner = top;
    for (int i = 0; i < levels; ++i) inner = sim.AddGroup(inner);
    return inner;
}

TEST_F(SymbolLayerTest, RecursiveSearchesStopBelowTwelveLevels) {
    const auto layer = sim.FindLayer("Design Layer-1");
    const auto definition = sim.AddSymbolDefinition("Spot", {kCube});
    const auto other = sim.AddSymbolDefinition("Other", {kCube});

    // Twelve groups are nested inside top12 and the instance sits in the innermost, the deepest
    // place still searched. With thirteen, as in top13, both searches miss it.
    const auto top12 = sim.AddGroup(layer);
    sim.AddSymbolInstance(NestGroups(sim, top12, 12), "Spot", {});
    EXPECT_TRUE(ObjectContainsSymbolInstance(sim, top12, definition));
    EXPECT_FALSE(ObjectContainsSymbolInstance(sim, top12, other));
    EXPECT_FALSE(ObjectContainsSymbolInstance(sim, top12, VWSdk::kNoObject));
    EXPECT_TRUE(HasGeneratedGeometry(sim, top12));

    const auto top13 = sim.AddGroup(layer);
    sim.AddSymbolInstance(NestGroups(sim, top13, 13), "Spot", {});
    EXPECT_FALSE(ObjectContainsSymbolInstance(sim, top13, definition));
    EXPECT_FALSE(HasGeneratedGeometry(sim, top13));

    const auto deep_box = sim.AddGroup(layer);
    sim.AddRectangle(NestGroups(sim, deep_box, 12), kCube);
    EXPECT_TRUE(HasGeneratedGeometry(sim, deep_box));
}

TEST_F(SymbolLayerTest, GeneratedGeometryNeedsExtent) {
    const auto layer = sim.FindLayer("Design Layer-1");
    const auto flat = sim.AddGroup(layer);
    sim.AddRectangle(flat, {{2, 2, 0}, {2, 2, 0}});  // no extent
    EXPECT_FALSE(HasGeneratedGeometry(sim, flat));
    // The rectangle without extent stays in the group, so one object with extent is enough, here 0
    // by 0 by 3.
    sim.AddRectangle(flat, {{0, 0, 0}, {0, 0, 3}});  // height alone counts
    EXPECT_TRUE(HasGeneratedGeometry(sim, flat));

    const auto generated = AddDevice("U-1");
    const auto bare = AddDevice("U-2", DeviceOptions().WithoutGeometry());
    EXPECT_TRUE(HasGeneratedGeometry(sim, generated));
    EXPECT_FALSE(HasGeneratedGeometry(sim, bare));
    EXPECT_FALSE(HasGeneratedGeometry(sim, VWSdk::kNoObject));
}

}  // namespace
}  // namespace RGSync::testing
