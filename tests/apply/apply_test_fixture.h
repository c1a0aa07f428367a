/*
 * Builders and lookups shared by the apply tests, around one simulator per fixture object.
 * DeviceOptions collects a device's starting state, AddDevice turns it into a simulator spec and
 * returns the handle, Update builds an instruction that addresses the device by its uuid, and
 * Apply runs a batch against the same simulator. Param and DeviceField then read what the drawing
 * holds, while FieldOf reads what the engine reported, so a test can hold one against the other.
 * Drawing changes and injected faults carry over from one Apply to the next; the clock restarts.
 */
#pragma once

// A small drawing in the simulated Vectorworks and the apply engine pointed at
// it, so that each test states only the instructions and what the drawing
// shows afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apply/apply_driver.h"
#include "apply/fixture_identity.h"
#include "sdk/current_host.h"
#include "sim/sim_vectorworks.h"
#include "state/setting_keys.h"
#include "support/fake_host.h"

namespace RGSync::testing {

// Canonical key -> Vectorworks field, as the document's mapping gives it.
inline StringMap StandardMapping() {
    return {{"channel", "Channel"},          {"absolute_address", "Absolute Address"},
            {"x_coordinate", "X Position"},  {"y_coordinate", "Y Position"},
            {"z_coordinate", "Z Position"},  {"rotation", "Rotation"},
            {"fixture_type", "Instrument Type"}};
}

// X, Y and Z Position and Rotation are mapped in StandardMapping but have no parameter here: a
// test places a device through its placement instead.
inline VWSim::SimFields StandardParameters() {
    return {{"Symbol Name", ""}, {"Channel", ""},  {"Absolute Address", ""}, {"Purpose", ""},
            {"Color", ""},       {"Position", ""}, {"Instrument Type", ""},  {"Unit Number", ""}};
}

// The setters return a reference to the same object, so a chain can start on a temporary.
// AddDevice copies the result within the same expression; a reference kept from such a chain would
// dangle.
struct DeviceOptions {
    std::string identity;  // "" : no identity record
    VWSim::SimFields parameters = StandardParameters();
    // Unset is not the same as an empty list: AddDevice hands the optional on as it is, and a
    // device without it has no lighting device data to acquire.
    std::optional<VWSim::SimFields> device_data;
    VWSim::Placement placement;
    std::string layer;
    std::string class_name = "None";
    bool generate_geometry = true;

    DeviceOptions& Identity(std::string value) { identity = std::move(value); return *this; }
    DeviceOptions& At(double x, double y, double z = 0.0, double rotation = 0.0) {
        placement = {x, y, z, rotation};
        return *this;
    }
    DeviceOptions& OnLayer(std::string name) { layer = std::move(name); return *this; }
    DeviceOptions& OfClass(std::string name) { class_name = std::move(name); return *this; }
    DeviceOptions& DeviceData(VWSim::SimFields fields) { device_data = std::move(fields); return *this; }
    DeviceOptions& WithoutGeometry() { generate_geometry = false; return *this; }
    // Sets standard parameters (and adds others).
    DeviceOptions& Set(const std::string& name, const std::string& value) {
        // A known name is changed in place, so the list never gains a second entry that Param,
        // which stops at the first match, would miss. An unknown name such as "Gel Frame" becomes
        // a ninth parameter.
        for (auto& field : parameters) {
            if (field.name == name) {
                field.value = value;
                return *this;
            }
        }
        parameters.push_back({name, value});
        return *this;
    }
};

// An empty identity adds no record at all, rather than a record with a blank field. Placement,
// layer and class keep the spec's own defaults here, where AddDevice overwrites them from
// DeviceOptions.
inline VWSim::LightingDeviceSpec DeviceSpec(const std::string& uuid, const std::string& identity = {}) {
    VWSim::LightingDeviceSpec spec;
    spec.uuid = uuid;
    spec.parameters = StandardParameters();
    if (!identity.empty()) spec.records.push_back({kFixtureIdentityFormatName, {{kFixtureSyncIdField, identity}}});
    return spec;
}

class ApplyTest : public ::testing::Test {
public:
    // The clock reads 0 at the start of the call and advances by this much
    // on every later read.
    int64_t clock_step_ns = 0;
    int64_t clock_now_ns = 0;
    int clock_reads = 0;

    VWSim::SimVectorworks sim;
    FakeHost settings;
    // The memory of a document bound to a connection, in `settings`.
    const DocumentBinding binding{"active-document", "vwdoc-1", "http://127.0.0.1:51000", "show", "key", true};
    // Built from the address of settings and from binding, so it has to stay declared after both:
    // members are initialised in declaration order.
    SymbolMemory memory{&settings, BindingKeySuffix(binding)};

    ApplyResult Apply(const std::vector<FixturePayload>& payloads) {
        clock_now_ns = 0;
        clock_reads = 0;
        ApplyEnvironment environment;
        environment.host = &sim;
        environment.symbol_memory = memory;
        // Hands out the time before advancing it: with a step of 5, three reads give 0, 5 and 10
        // and leave clock_now_ns at 15. With the default step of 0 time stands still.
        environment.clock = [this] {
            const int64_t now = clock_now_ns;
            clock_now_ns += clock_step_ns;
            ++clock_reads;
            return now;
        };
        return ApplyVectorworksFixtures(payloads, environment);
    }

    VWSdk::ObjectHandle AddDevice(const std::string& uuid, DeviceOptions options = {}) {
        VWSim::LightingDeviceSpec spec;
        spec.uuid = uuid;
        spec.layer = options.layer;
        spec.class_name = options.class_name;
        spec.placement = options.placement;
        spec.parameters = options.parameters;
        spec.device_data = options.device_data;
        spec.generate_geometry = options.generate_geometry;
        if (!options.identity.empty()) {
            spec.records.push_back({kFixtureIdentityFormatName, {{kFixtureSyncIdField, options.identity}}});
        }
        return sim.AddLightingDevice(spec);
    }

    // A parameter as the drawing holds it (no faults applied).
    std::string Param(VWSdk::ObjectHandle object, const std::string& name) {
        for (const auto& field : sim.ParametersOf(object)) {
            if (field.name == name) return field.value;
        }
        // Marks the test failed but lets it run on, so an expectation of "" on a missing parameter
        // cannot pass unnoticed.
        ADD_FAILURE() << "no parameter " << name;
        return {};
    }
    std::string DeviceField(VWSdk::ObjectHandle object, const std::string& name) {
        for (const auto& field : sim.DeviceDataOf(object).value()) {
            if (field.name == name) return field.value;
        }
        ADD_FAILURE() << "no device data field " << name;
        return {};
    }
    std::string IdentityOf(VWSdk::ObjectHandle object) { return ReadFixtureIdentity(sim, object); }

    // Values are keyed by Vectorworks field name, and canonical_values stays empty for the test to
    // fill. The instruction id follows from the uuid ("U-1" gives "i-U-1"), so two updates of one
    // device in a batch need an id set by hand.
    static FixturePayload Update(const std::string& uuid, StringMap values, const std::string& identity = {}) {
        FixturePayload payload;
        payload.instruction_id = "i-" + uuid;
        payload.vectorworks_uid = uuid;
        payload.rigbinder_fixture_id = identity;
        payload.operation = "update_fields";
        payload.values = std::move(values);
        payload.canonical_field_mapping = StandardMapping();
        return payload;
    }
};

// The field entry for a Vectorworks field; fails the test when there is none.
inline const FieldApplyResult& FieldOf(const InstructionApplyResult& result, const std::string& field) {
    for (const auto& entry : result.fields) {
        if (entry.vw_field == field) return entry;
    }
    // Static because a reference to it leaves the function.
    static const FieldApplyResult kNone;
    ADD_FAILURE() << "no field entry for " << field;
    return kNone;
}

}  // namespace RGSync::testing
