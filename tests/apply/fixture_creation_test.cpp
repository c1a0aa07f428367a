/*
 * Drives create and repair instructions through Apply against a simulated Vectorworks drawing,
 * then compares the returned result, the outcome counters and the drawing itself. A payload made
 * by Create or Repair goes through ApplyOne as a batch of one. A pass that changes the drawing
 * ends "pending_geometry", and the object UID in its result feeds Recheck, whose payload runs the
 * second, verifying pass. The simulator, the symbol memory and the settings come from ApplyTest
 * and carry over between the passes of a test, so the order of calls matters. Failures with a
 * fixed sentence are gathered in one table that RunCase executes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "apply/apply_driver.h"
#include "apply/fixture_creation.h"
#include "apply/symbol_memory.h"
#include "apply/symbol_resolution.h"
#include "apply_test_fixture.h"

namespace RGSync::testing {
namespace {

using VWSim::FieldFault;
using VWSim::FieldFaultKind;
using VWSim::FieldStore;

// Both symbols share this body, so Spot and Wash differ by name alone and a test can tell them
// apart through the "Symbol Name" parameter.
const VWSdk::BoundingCube kSpotBody{{-1, -1, 0}, {1, 1, 2}};

class CreationTest : public ApplyTest {
public:
    // An instruction that names a symbol the drawing does not define is refused, so both names
    // must exist before a payload may use them.
    void SetUp() override {
        sim.AddSymbolDefinition("Spot", {kSpotBody});
        sim.AddSymbolDefinition("Wash", {kSpotBody});
    }

    // The default UID "U-planned" belongs to no device added in these tests, so an existing device
    // can then be found through its identity alone. Tests that need a UID match pass their own. An
    // empty symbol means the instruction names none.
    static FixturePayload Create(const std::string& identity, StringMap values = {}, const std::string& symbol = {},
                                 const std::string& uid = "U-planned") {
        // Update takes the UID first and the identity last, the reverse of Create. Swapping the
        // two strings would still compile.
        FixturePayload payload = Update(uid, std::move(values), identity);
        payload.instruction_id = "create-" + identity;
        payload.operation = "create_object";
        payload.symbol_name = symbol;
        return payload;
    }
    // Reuses Create and changes just the operation, so the instruction id keeps its "create-"
    // prefix. No symbol is set here; a test that wants one assigns symbol_name afterwards.
    static FixturePayload Repair(const std::string& identity, const std::string& uid, StringMap values = {}) {
        FixturePayload payload = Create(identity, std::move(values), {}, uid);
        payload.operation = "repair_object";
        return payload;
    }
    // The controller's re-check of an instruction that ended "pending_geometry".
    static FixturePayload Recheck(FixturePayload payload, const InstructionApplyResult& pending) {
        // The payload arrives by value, so the caller's copy stays a first-pass instruction and
        // can be turned into a re-check several times. The UID is replaced by the one the first
        // pass reported, because the planned UID names no object in the drawing.
        payload.creation_recheck = true;
        payload.vectorworks_uid = pending.created_vectorworks_uid;
        return payload;
    }

    // When counters is given it is overwritten, not added to, so the counts a test reads belong to
    // the latest pass alone.
    InstructionApplyResult ApplyOne(const FixturePayload& payload, ApplyResult* counters = nullptr) {
        const ApplyResult result = Apply({payload});
        EXPECT_EQ(result.instruction_results.size(), 1u);
        if (counters != nullptr) *counters = result;
        // The size expectation above records a failure but does not stop the test, so an empty
        // result list must not be indexed here.
        return result.instruction_results.empty() ? InstructionApplyResult{} : result.instruction_results[0];
    }

    VWSdk::ObjectHandle ByUuid(const std::string& uuid) { return sim.Objects().FindObjectByUuid(uuid); }
    // The layer is itself an object handle, so its name is read with the same call as that of any
    // other object.
    std::string LayerNameOf(VWSdk::ObjectHandle object) {
        return sim.Objects().GetObjectName(sim.Layers().GetLayerOfObject(object));
    }
};

// Follows the whole normal path: the first pass creates and writes, the second reads everything
// back. The object must exist and carry its identity after the first pass, while creation_verified
// may turn true only in the second.
TEST_F(CreationTest, CreateOnAnEmptyDesignLayerThenVerifyOnRecheck) {
    FixturePayload payload = Create("F-1", {{"Channel", "12"}, {"Purpose", "Wash"}, {"X Position", "100"}}, "Spot");
    // fixture_type is the key under which the symbol "Spot" is remembered, which the last
    // expectation of this test looks up.
    payload.canonical_values = {{"x_coordinate", "100"}, {"fixture_type", "Mover"}};

    ApplyResult counters;
    const InstructionApplyResult first = ApplyOne(payload, &counters);
    EXPECT_EQ(WireText(first.status), "pending_geometry");
    EXPECT_EQ(first.message, kChangesPendingMessage);
    EXPECT_EQ(first.instruction_id, "create-F-1");
    EXPECT_FALSE(first.created_vectorworks_uid.empty());
    EXPECT_FALSE(first.creation_verified);
    // A pending instruction is not finished, so it must not yet show up as applied, failed or
    // skipped. It is counted once, by the pass that verifies it.
    EXPECT_EQ(CountOutcomes(counters).applied + CountOutcomes(counters).failed + CountOutcomes(counters).skipped, 0u);
    EXPECT_EQ(WireText(FieldOf(first, "Channel").status), "applied");
    EXPECT_EQ(WireText(FieldOf(first, "X Position").status), "applied");

    // The drawing: one new Lighting Device at the origin moved to x = 100,
    // with identity, symbol and fields, regenerated.
    ASSERT_EQ(sim.LightingDevices().size(), 1u);
    const auto device = sim.LightingDevices()[0];
    EXPECT_EQ(device, ByUuid(first.created_vectorworks_uid));
    EXPECT_EQ(IdentityOf(device), "F-1");
    EXPECT_EQ(Param(device, "Symbol Name"), "Spot");
    EXPECT_EQ(Param(device, "Channel"), "12");
    // X comes from the "X Position" value, while Y stays at the origin because the instruction
    // gives none.
    EXPECT_DOUBLE_EQ(sim.PlacementOf(device).x, 100);
    EXPECT_DOUBLE_EQ(sim.PlacementOf(device).y, 0);
    EXPECT_EQ(LayerNameOf(device), "Design Layer-1");
    EXPECT_EQ(sim.PreparationCalls(), std::vector<std::string>{"Lighting Device:0"});
    // One reset covers the symbol, the fields and the move together. A second entry would mean the
    // device was regenerated more than once.
    EXPECT_EQ(sim.Resets(), std::vector<VWSdk::ObjectHandle>{device});

    const InstructionApplyResult verified = ApplyOne(Recheck(payload, first), &counters);
    EXPECT_EQ(WireText(verified.status), "applied");
    EXPECT_EQ(verified.message, kCreationVerifiedMessage);
    EXPECT_TRUE(verified.creation_verified);
    EXPECT_FALSE(verified.visibility_warning);
    EXPECT_EQ(verified.created_vectorworks_uid, first.created_vectorworks_uid);
    EXPECT_EQ(verified.symbol_name, "Spot");
    EXPECT_EQ(verified.layer_name, "Design Layer-1");
    EXPECT_EQ(CountOutcomes(counters).applied, 1u);
    // The re-check finds "12" already in the drawing, so the field is reported as
    // "already_current" and not as "applied", although the instruction as a whole counts as
    // applied.
    EXPECT_EQ(WireText(FieldOf(verified, "Channel").status), "already_current");
    EXPECT_EQ(FieldOf(verified, "Channel").observed_value, "12");
    EXPECT_EQ(FieldOf(verified, "X Position").observed_value, "100");
    // The re-check still has operation "create_object", so this guards against it making a second
    // device.
    EXPECT_EQ(sim.LightingDevices().size(), 1u);
    // Read after both passes, the list names the device a single time.
    EXPECT_EQ(sim.ChangeNotifications(), std::vector<VWSdk::ObjectHandle>{device});
    // The explicitly named symbol is remembered for the fixture type.
    EXPECT_EQ(ReadRememberedSymbol(memory, "Mover"), "Spot");
}

// The payload names no symbol, only a fixture type, so "Wash" can reach the device through the
// symbol memory alone.
TEST_F(CreationTest, RememberedSymbolServesTheNextCreationOfTheType) {
    // This is the one setting write counted at the end; neither pass of the instruction may add
    // another.
    RememberFixtureSymbol(memory, "Mover", "Wash");
    FixturePayload payload = Create("F-1");
    payload.canonical_values = {{"fixture_type", "Mover"}};
    const InstructionApplyResult first = ApplyOne(payload);
    EXPECT_EQ(WireText(first.status), "pending_geometry");
    EXPECT_EQ(Param(sim.LightingDevices().at(0), "Symbol Name"), "Wash");
    const InstructionApplyResult verified = ApplyOne(Recheck(payload, first));
    EXPECT_EQ(WireText(verified.status), "applied");
    // The re-check carries no symbol name, so the memory is not written again.
    EXPECT_EQ(settings.setting_writes.size(), 1u);
}

// With no symbol in the instruction and no fixture type to look one up, the parameter stays as the
// new object has it. Verification must accept that and not demand a symbol.
TEST_F(CreationTest, NoSymbolAnywhereKeepsThePluginDefault) {
    const InstructionApplyResult first = ApplyOne(Create("F-1"));
    const InstructionApplyResult verified = ApplyOne(Recheck(Create("F-1"), first));
    EXPECT_EQ(WireText(verified.status), "applied");
    EXPECT_EQ(verified.symbol_name, "");
    EXPECT_EQ(Param(sim.LightingDevices().at(0), "Symbol Name"), "");
}

// A fixture may not be inserted on a sheet layer, so creation has to switch to a design layer
// first. The symbols from SetUp are not needed because the payload names none.
TEST_F(CreationTest, CreateWhileASheetLayerIsActive) {
    VWSim::SimVectorworks& drawing = sim;
    drawing.NewDocument(false);
    const auto sheet = drawing.AddSheetLayer("Sheet-1");
    const auto lights = drawing.AddDesignLayer("Lights");
    // Without this precondition the test could pass with no switch having taken place.
    ASSERT_EQ(drawing.Layers().GetActiveLayer(), sheet);

    const InstructionApplyResult first = ApplyOne(Create("F-1"));
    EXPECT_EQ(WireText(first.status), "pending_geometry");
    ASSERT_EQ(sim.LightingDevices().size(), 1u);
    EXPECT_EQ(sim.Layers().GetLayerOfObject(sim.LightingDevices()[0]), lights);
    // The design layer remains active after the pass; the sheet layer is not restored.
    EXPECT_EQ(sim.Layers().GetActiveLayer(), lights);
    EXPECT_EQ(ApplyOne(Recheck(Create("F-1"), first)).layer_name, "Lights");
}

// The device is found by its identity "F-1", since the payload's UID matches nothing. It is
// updated in place, and the result reports its real UID "U-old" in place of the planned one.
TEST_F(CreationTest, ExistingIdentityIsRetainedNotDuplicated) {
    const auto existing = AddDevice("U-old", DeviceOptions().Identity("F-1").At(5, 6).Set("Channel", "1"));
    FixturePayload payload = Create("F-1", {{"Channel", "2"}});
    const InstructionApplyResult first = ApplyOne(payload);
    EXPECT_EQ(WireText(first.status), "pending_geometry");
    EXPECT_EQ(first.created_vectorworks_uid, "U-old");
    EXPECT_EQ(sim.LightingDevices(), std::vector<VWSdk::ObjectHandle>{existing});
    EXPECT_EQ(Param(existing, "Channel"), "2");
    // The instruction carries no position, so the device stays where it was and is not moved to
    // the origin like a new one.
    EXPECT_DOUBLE_EQ(sim.PlacementOf(existing).x, 5);
    // Preparation is recorded when an object is created, so an empty list shows that no device was
    // made and then removed again.
    EXPECT_TRUE(sim.PreparationCalls().empty());
    EXPECT_EQ(WireText(ApplyOne(Recheck(payload, first)).status), "applied");
}

// Symbol, channel and identity already match, so nothing is written, no reset is needed and there
// is no geometry to wait for. The instruction then finishes in one pass, without a re-check.
TEST_F(CreationTest, NothingToChangeVerifiesInTheFirstPass) {
    const auto existing = AddDevice("U-old", DeviceOptions().Identity("F-1").Set("Symbol Name", "Spot").Set("Channel", "4"));
    ApplyResult counters;
    const InstructionApplyResult result = ApplyOne(Create("F-1", {{"Channel", "4"}}, "Spot"), &counters);
    EXPECT_EQ(WireText(result.status), "applied");
    EXPECT_TRUE(result.creation_verified);
    EXPECT_EQ(result.created_vectorworks_uid, "U-old");
    EXPECT_EQ(CountOutcomes(counters).applied, 1u);
    EXPECT_TRUE(sim.Resets().empty());
    EXPECT_EQ(sim.LightingDevices(), std::vector<VWSdk::ObjectHandle>{existing});
}

// Separates "not ready yet" from "failed": a re-check that comes before the geometry ends pending
// again, and the same payload succeeds once the host has had time.
TEST_F(CreationTest, GeometryGeneratedLateIsPendingThenVerified) {
    sim.Faults().geometry_delay_ticks = 3;
    const FixturePayload payload = Create("F-1", {}, "Spot");
    const InstructionApplyResult first = ApplyOne(payload);
    ASSERT_EQ(WireText(first.status), "pending_geometry");

    ApplyResult counters;
    InstructionApplyResult again = ApplyOne(Recheck(payload, first), &counters);
    EXPECT_EQ(WireText(again.status), "pending_geometry");
    EXPECT_EQ(again.message, kGeometryPendingMessage);
    // A pending re-check already reports the symbol, layer and UID, so the caller can show them
    // while it waits.
    EXPECT_EQ(again.symbol_name, "Spot");
    EXPECT_EQ(again.layer_name, "Design Layer-1");
    EXPECT_EQ(again.created_vectorworks_uid, first.created_vectorworks_uid);
    EXPECT_EQ(CountOutcomes(counters).applied + CountOutcomes(counters).failed, 0u);
    EXPECT_FALSE(sim.HasGeometry(sim.LightingDevices().at(0)));

    // Three idle ticks use up the delay set above. The re-check before them ran with no idle time
    // at all, which is why it found no geometry.
    sim.Idle(3);
    again = ApplyOne(Recheck(payload, first), &counters);
    EXPECT_EQ(WireText(again.status), "applied");
    EXPECT_EQ(CountOutcomes(counters).applied, 1u);
    EXPECT_TRUE(sim.HasGeometry(sim.LightingDevices().at(0)));
}

// Missing geometry alone must not turn into an error here, however much idle time passes between
// the three re-checks. Each one leaves the counters for applied and failed at zero and creates no
// replacement device.
TEST_F(CreationTest, GeometryNeverGeneratedStaysPending) {
    sim.Faults().geometry_never_generated = true;
    const FixturePayload payload = Create("F-1", {}, "Spot");
    const InstructionApplyResult first = ApplyOne(payload);
    for (int i = 0; i < 3; ++i) {
        sim.Idle(10);
        ApplyResult counters;
        const InstructionApplyResult again = ApplyOne(Recheck(payload, first), &counters);
        EXPECT_EQ(WireText(again.status), "pending_geometry");
        EXPECT_EQ(again.message, kGeometryPendingMessage);
        EXPECT_EQ(CountOutcomes(counters).applied + CountOutcomes(counters).failed, 0u);
    }
    EXPECT_EQ(sim.LightingDevices().size(), 1u);
}

// The payload deliberately disagrees with the drawing: channel 99 against 7, X 0 against 30,
// rotation 0 against 45. A repair may take over the symbol but must ignore these values, so any of
// them reaching the device shows up below.
TEST_F(CreationTest, RepairWritesNoValuesAndKeepsThePlacement) {
    const auto device = AddDevice("U-1", DeviceOptions().Identity("F-1").At(30, 40, 2, 45).Set("Channel", "7"));
    FixturePayload payload = Repair("F-1", "U-1", {{"Channel", "99"}, {"X Position", "0"}});
    payload.symbol_name = "Spot";
    payload.canonical_values = {{"x_coordinate", "0"}, {"rotation", "0"}};

    const InstructionApplyResult first = ApplyOne(payload);
    EXPECT_EQ(WireText(first.status), "pending_geometry");  // the symbol changed
    // An empty list shows that the values were not even attempted, which is different from being
    // written and found current.
    EXPECT_TRUE(first.fields.empty());
    const InstructionApplyResult verified = ApplyOne(Recheck(payload, first));
    EXPECT_EQ(WireText(verified.status), "applied");
    EXPECT_EQ(verified.symbol_name, "Spot");

    EXPECT_EQ(Param(device, "Symbol Name"), "Spot");
    EXPECT_EQ(Param(device, "Channel"), "7");
    const VWSim::Placement placed = sim.PlacementOf(device);
    EXPECT_DOUBLE_EQ(placed.x, 30);
    EXPECT_DOUBLE_EQ(placed.y, 40);
    EXPECT_DOUBLE_EQ(placed.z, 2);
    EXPECT_NEAR(placed.rotation, 45, 1e-9);
    EXPECT_EQ(sim.LightingDevices().size(), 1u);
}

// A retained object whose geometry the host never generated (its reset was
// refused when it was created) is reset by the next pass, which would
// otherwise wait for the geometry until it gives up.
TEST_F(CreationTest, ARetainedObjectWithoutGeometryIsResetAndThenVerified) {
    struct Case {
        const char* operation;
        const char* identity;
        const char* uid;
    };
    // Both cases run in one drawing, so the first device is still there during the second round
    // and the final count is 2.
    for (const Case& c : {Case{"create_object", "F-1", "U-1"}, Case{"repair_object", "F-2", "U-2"}}) {
        SCOPED_TRACE(c.operation);
        const auto device = AddDevice(c.uid, DeviceOptions().Identity(c.identity).WithoutGeometry());
        FixturePayload payload = Repair(c.identity, c.uid);
        // Repair supplies the device's own UID; overwriting the operation lets the same payload
        // serve the create case too.
        payload.operation = c.operation;

        const InstructionApplyResult first = ApplyOne(payload);
        EXPECT_EQ(WireText(first.status), "pending_geometry");
        // Resets are counted per device because the list still holds the first case's entry when
        // the second runs.
        EXPECT_EQ(std::count(sim.Resets().begin(), sim.Resets().end(), device), 1);
        const InstructionApplyResult verified = ApplyOne(Recheck(payload, first));
        EXPECT_EQ(WireText(verified.status), "applied");
    }
    EXPECT_EQ(sim.LightingDevices().size(), 2u);
}

// F-1 sits in a hidden class, F-2 on a hidden layer, and F-3 on neither as the control. All three
// already carry their identity and need no change, so the first pass verifies them and gives the
// final message.
TEST_F(CreationTest, HiddenLayerOrClassGivesTheVisibilityWarning) {
    sim.AddClass("Hidden Lights", false);
    AddDevice("U-1", DeviceOptions().Identity("F-1").OfClass("Hidden Lights"));
    const auto on_hidden = sim.AddDesignLayer("Hidden");
    sim.SetLayerVisibility(on_hidden, VWSdk::LayerVisibility::kHidden);
    AddDevice("U-2", DeviceOptions().Identity("F-2").OnLayer("Hidden"));
    AddDevice("U-3", DeviceOptions().Identity("F-3"));

    for (const char* identity : {"F-1", "F-2"}) {
        const InstructionApplyResult result = ApplyOne(Create(identity));
        EXPECT_EQ(WireText(result.status), "applied") << identity;
        EXPECT_TRUE(result.visibility_warning) << identity;
        // The warning is a sentence added to the usual message. Hidden fixtures still count as
        // applied, so a caller must read visibility_warning and not the status.
        EXPECT_EQ(result.message, std::string(kCreationVerifiedMessage) + " Its layer or class is hidden.");
    }
    const InstructionApplyResult shown = ApplyOne(Create("F-3"));
    EXPECT_FALSE(shown.visibility_warning);
    EXPECT_EQ(shown.message, kCreationVerifiedMessage);
}

// An object without a stored identity could not be found again by it, so a device just created is
// removed. One that was in the drawing before belongs to the user and must survive the same
// failure.
TEST_F(CreationTest, IdentityStoreFailureDeletesOnlyANewObject) {
    const auto retained = AddDevice("U-1");  // the UID match, no identity yet
    // The empty object slot makes the fault hit every device; a handle there would limit it to
    // one.
    sim.Faults().field_faults = {{FieldFaultKind::ThrowOnWrite, kFixtureSyncIdField, {}, FieldStore::Record, {}}};

    ApplyResult counters;
    // "U-elsewhere" matches nothing and the retained device has no identity, so this instruction
    // has to create a device. Its UID is left empty in the result because the object is gone.
    const InstructionApplyResult created = ApplyOne(Create("F-new", {}, {}, "U-elsewhere"), &counters);
    EXPECT_EQ(WireText(created.status), "error");
    EXPECT_EQ(created.message, kCreationIdentityFailedMessage);
    EXPECT_EQ(created.created_vectorworks_uid, "");
    EXPECT_EQ(CountOutcomes(counters).failed, 1u);
    EXPECT_EQ(sim.LightingDevices(), std::vector<VWSdk::ObjectHandle>{retained});

    // Here the UID matches a device without identity, which is adopted, and the stamp then fails.
    // The result still names "U-1" because that object remains.
    const InstructionApplyResult kept = ApplyOne(Create("F-1", {}, {}, "U-1"));
    EXPECT_EQ(WireText(kept.status), "error");
    EXPECT_EQ(kept.message, kCreationIdentityFailedMessage);
    EXPECT_EQ(kept.created_vectorworks_uid, "U-1");
    EXPECT_TRUE(sim.Exists(retained));
}

// The identity a device carries decides which object a creation changes: a
// read the host refuses says nothing of it, and is never taken for "no
// identity".
TEST_F(CreationTest, ARefusedIdentityReadNeitherDuplicatesNorRestampsADevice) {
    // Refused once: the device carrying the identity is retained, not copied.
    const auto existing = AddDevice("U-old", DeviceOptions().Identity("F-1").Set("Channel", "1"));
    sim.Faults().record_read_failures = 1;
    // The result is not examined; what counts is that the drawing still holds the one device.
    ApplyOne(Create("F-1", {{"Channel", "2"}}));
    EXPECT_EQ(sim.LightingDevices(), std::vector<VWSdk::ObjectHandle>{existing});

    // Refused for good: the UUID's device carries another fixture's identity,
    // which no instruction for this fixture may overwrite or change.
    const auto other = AddDevice("U-other", DeviceOptions().Identity("F-other").Set("Channel", "1"));
    // The fault is tied to this handle, so the other device's identity can still be read and the
    // error comes from the device that the UID points to.
    sim.Faults().field_faults = {{FieldFaultKind::ThrowOnRead, kFixtureSyncIdField, other, FieldStore::Record, {}}};
    const InstructionApplyResult result = ApplyOne(Create("F-2", {{"Channel", "2"}}, {}, "U-other"));
    // The fault must go before the identity is read below, or that read would be refused as well.
    sim.Faults().field_faults.clear();
    EXPECT_EQ(WireText(result.status), "error");
    EXPECT_EQ(ReadFixtureIdentity(sim, other), "F-other");
    EXPECT_EQ(Param(other, "Channel"), "1");
}

// The UUID of the object a creation made is asked again when the host
// refuses it once: the object is there, stamped, and its result names it.
TEST_F(CreationTest, ACreatedObjectsUuidRefusedOnceIsAskedAgain) {
    sim.Faults().uuid_read_failures = 1;
    const InstructionApplyResult result = ApplyOne(Create("F-1", {{"Channel", "2"}}));
    ASSERT_EQ(sim.LightingDevices().size(), 1u);
    EXPECT_EQ(WireText(result.status), "pending_geometry") << result.message;
    EXPECT_FALSE(result.created_vectorworks_uid.empty());
}

// Every failure ends as one "error" result with its sentence and
// failed_count + 1; `devices_after` is what the drawing holds afterwards.
struct FailureCase {
    const char* name;
    // Runs before the payload is built. It gets the test for AddDevice and the simulator for
    // layers and faults.
    std::function<void(CreationTest&, VWSim::SimVectorworks&)> arrange;
    std::function<FixturePayload()> payload;
    const char* message;
    // Counts all Lighting Devices, including those that arrange added. In the case without a UUID,
    // the 1 is the newly created device that stays behind.
    size_t devices_after;
};

class CreationFailureTest : public CreationTest {
public:
    // Expects an unused drawing with no faults set and does not restore it; the calling loop does
    // that after each case.
    void RunCase(const FailureCase& c) {
        SCOPED_TRACE(c.name);
        c.arrange(*this, sim);
        ApplyResult counters;
        const InstructionApplyResult r = ApplyOne(c.payload(), &counters);
        EXPECT_EQ(WireText(r.status), "error");
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(r.creation_verified);
        EXPECT_EQ(CountOutcomes(counters).failed, 1u);
        // Together with the failed count of 1, this shows that the instruction was counted under a
        // single outcome.
        EXPECT_EQ(CountOutcomes(counters).applied + CountOutcomes(counters).skipped + CountOutcomes(counters).already_current, 0u);
        EXPECT_EQ(sim.LightingDevices().size(), c.devices_after);
    }
};

// Cases that create nothing leave 0 devices, and those that start from existing devices must leave
// them all in place. Together they also pin which sentence wins when the drawing could fit more
// than one.
TEST_F(CreationFailureTest, EveryFailureSentence) {
    auto nothing = [](CreationTest&, VWSim::SimVectorworks&) {};
    const FailureCase cases[] = {
        {"no portable identity", nothing, [] { return Create(""); }, kIdentityRequiredMessage, 0},
        {"repair of nothing", nothing, [] { return Repair("F-1", "U-1"); }, kLinkedObjectNotFoundMessage, 0},
        {"re-check of a vanished object", nothing,
         [] {
             // The flag is set by hand because no first pass ran. A re-check must report the
             // missing object and not create it, as a plain create would.
             FixturePayload p = Create("F-1");
             p.creation_recheck = true;
             return p;
         },
         kLinkedObjectNotFoundMessage, 0},
        {"named symbol missing", nothing, [] { return Create("F-1", {}, "Nowhere"); }, kSymbolMissingMessage, 0},
        {"no design layer",
         [](CreationTest&, VWSim::SimVectorworks& s) {
             s.NewDocument(false);
             s.AddSheetLayer("Sheet-1");
         },
         [] { return Create("F-1"); }, "This Vectorworks document contains no design layer for fixture insertion.", 0},
        {"layer type unreadable", [](CreationTest&, VWSim::SimVectorworks& s) { s.Faults().layer_type_unreadable = true; },
         [] { return Create("F-1"); }, "Vectorworks could not read the layer type. The layer was not changed.", 0},
        {"design layer not activated",
         [](CreationTest&, VWSim::SimVectorworks& s) {
             // The sheet layer is active and the request to activate "Lights" has no effect.
             // Creation must notice this, since inserting anyway would put the fixture on the
             // sheet.
             s.NewDocument(false);
             s.AddSheetLayer("Sheet-1");
             s.AddDesignLayer("Lights");
             s.Faults().layer_activation_ignored = true;
         },
         [] { return Create("F-1"); }, "Vectorworks could not activate the default design layer.", 0},
        {"existing fixture on a sheet layer",
         [](CreationTest& t, VWSim::SimVectorworks& s) {
             s.AddSheetLayer("Sheet-1");
             t.AddDevice("U-1", DeviceOptions().Identity("F-1").OnLayer("Sheet-1"));
         },
         [] { return Create("F-1"); }, kNotOnDesignLayerMessage, 1},
        {"host cannot create", [](CreationTest&, VWSim::SimVectorworks& s) { s.Faults().object_creation_fails = true; },
         [] { return Create("F-1"); }, kCreationFailedMessage, 0},
        {"no UUID: the object stays with its identity",
         [](CreationTest&, VWSim::SimVectorworks& s) { s.Faults().uuid_queries = VWSim::UuidFault::AnswersEmpty; },
         [] { return Create("F-1"); }, kNoObjectUuidMessage, 1},
        {"duplicate identities",
         [](CreationTest& t, VWSim::SimVectorworks&) {
             // The UID "U-1" matches one of the two devices, but that must not settle which of
             // them is the fixture.
             t.AddDevice("U-1", DeviceOptions().Identity("F-1"));
             t.AddDevice("U-2", DeviceOptions().Identity("F-1"));
         },
         [] { return Create("F-1", {}, {}, "U-1"); }, kDuplicateIdentityMessage, 2},
        {"uid and identity disagree",
         [](CreationTest& t, VWSim::SimVectorworks&) {
             // The identity leads to U-1 and the UID to U-2. Neither is preferred, so no device is
             // changed.
             t.AddDevice("U-1", DeviceOptions().Identity("F-1"));
             t.AddDevice("U-2");
         },
         [] { return Create("F-1", {}, {}, "U-2"); }, kIdentityUidMismatchMessage, 2},
        {"uid of another fixture",
         [](CreationTest& t, VWSim::SimVectorworks&) { t.AddDevice("U-1", DeviceOptions().Identity("F-other")); },
         [] { return Create("F-1", {}, {}, "U-1"); }, kTargetOfOtherFixtureMessage, 1},
        {"identity lost before the re-check",
         [](CreationTest& t, VWSim::SimVectorworks&) { t.AddDevice("U-1"); },
         [] {
             // A first pass would adopt this device, as its UID matches and it has no identity. A
             // re-check may not, because the identity should have been there since the first pass.
             FixturePayload p = Create("F-1", {}, {}, "U-1");
             p.creation_recheck = true;
             return p;
         },
         kIdentityNotRetainedMessage, 1},
        {"symbol replaced before the re-check",
         [](CreationTest& t, VWSim::SimVectorworks&) {
             // The drawing says "Wash" while the payload asks for "Spot". A re-check reports the
             // difference and does not write the symbol again.
             t.AddDevice("U-1", DeviceOptions().Identity("F-1").Set("Symbol Name", "Wash"));
         },
         [] {
             FixturePayload p = Create("F-1", {}, "Spot", "U-1");
             p.creation_recheck = true;
             return p;
         },
         kSymbolOrLayerNotRetainedMessage, 1},
        {"a field the drawing does not keep",
         [](CreationTest& t, VWSim::SimVectorworks& s) {
             t.AddDevice("U-1", DeviceOptions().Identity("F-1").Set("Purpose", "Wash"));
             // The write raises no error but the old value stays, so the loss can be noticed only
             // by reading the field back.
             s.Faults().field_faults = {{FieldFaultKind::IgnoreWrite, "Purpose", {}, FieldStore::Parameter, {}}};
         },
         [] {
             FixturePayload p = Create("F-1", {{"Purpose", "Spot"}}, {}, "U-1");
             p.creation_recheck = true;
             return p;
         },
         kCreationReadbackFailedMessage, 1},
        {"a field the object lacks, in a first pass that changed nothing",
         [](CreationTest& t, VWSim::SimVectorworks&) { t.AddDevice("U-1", DeviceOptions().Identity("F-1")); },
         [] { return Create("F-1", {{"Nope", "1"}}, {}, "U-1"); }, kCreationReadbackFailedMessage, 1},
        {"an unexpected host error",
         [](CreationTest& t, VWSim::SimVectorworks& s) {
             t.AddDevice("U-1", DeviceOptions().Identity("F-1"));
             // An exception from the host in the middle of a change must become an ordinary error
             // result, not escape from Apply.
             s.Faults().field_faults = {{FieldFaultKind::ThrowOnWrite, "Symbol Name", {}, FieldStore::Parameter, {}}};
         },
         [] { return Create("F-1", {}, "Spot", "U-1"); }, kCreationUnexpectedMessage, 1},
    };
    // All cases share one simulator, so whatever a case leaves behind would change the next one.
    for (const FailureCase& c : cases) {
        RunCase(c);
        // A fresh drawing for the next case.
        sim.NewDocument(true);
        // SetUp runs once per test and not per case, so the symbols have to be defined again for
        // the new document.
        sim.AddSymbolDefinition("Spot", {kSpotBody});
        sim.AddSymbolDefinition("Wash", {kSpotBody});
        // Assigning a default value switches off whatever faults the case set, so a new fault
        // needs no cleanup of its own.
        sim.Faults() = VWSim::SimFaults{};
    }
}

// Takes the ignored write through both passes. The first ends pending because the host accepted
// "Spot"; the second reads "Wash", marks the field "not_retained" and fails the instruction, still
// naming the device and the value it found.
TEST_F(CreationTest, FailedFieldsAreReportedWithTheError) {
    AddDevice("U-1", DeviceOptions().Identity("F-1").Set("Purpose", "Wash"));
    sim.Faults().field_faults = {{FieldFaultKind::IgnoreWrite, "Purpose", {}, FieldStore::Parameter, {}}};
    const FixturePayload payload = Create("F-1", {{"Purpose", "Spot"}}, {}, "U-1");
    const InstructionApplyResult first = ApplyOne(payload);
    EXPECT_EQ(WireText(first.status), "pending_geometry");  // the write was accepted
    const InstructionApplyResult failed = ApplyOne(Recheck(payload, first));
    EXPECT_EQ(WireText(failed.status), "error");
    EXPECT_EQ(failed.message, kCreationReadbackFailedMessage);
    EXPECT_EQ(failed.created_vectorworks_uid, "U-1");
    EXPECT_EQ(WireText(FieldOf(failed, "Purpose").status), "not_retained");
    EXPECT_EQ(FieldOf(failed, "Purpose").observed_value, "Wash");
}

}  // namespace
}  // namespace RGSync::testing
