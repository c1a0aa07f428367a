// The drawing the host-side benchmarks read: Lighting Devices with 20 mapped
// fields (four of them geometry), half of the 16 plain ones served by
// Lighting Device data, 24 unmapped parameters, and optionally an identity
// record on every device.
#pragma once

#include <memory>
#include <string>

#include "host/fixture_payload.h"
#include "sim/sim_vectorworks.h"

namespace RGSyncBench {

inline constexpr int kPlainMappedFields = 16;
inline constexpr int kUnmappedParameters = 24;

inline std::string PlainField(int f) {
    return "Field " + std::to_string(f);
}

// True for even f, so 8 of the 16 plain fields; BM_HostShare sorts its reads by this same test.
inline bool ServedByDeviceData(int f) {
    return f % 2 == 0;
}

inline RGSync::StringMap RigFieldMapping() {
    RGSync::StringMap mapping{{"x_coordinate", "X Location"}, {"y_coordinate", "Y Location"},
                              {"z_coordinate", "Z Location"}, {"rotation", "Rotation"},
                              {"channel", PlainField(0)},     {"absolute_address", PlainField(1)}};
    // Starts at 2 because fields 0 and 1 are mapped above under channel and absolute_address: 4 +
    // 2 + 14 gives the 20 entries.
    for (int f = 2; f < kPlainMappedFields; ++f) mapping.emplace("key_" + std::to_string(f), PlainField(f));
    return mapping;
}

// Everything derives from the device number, so equal arguments give equal drawings; the caller
// owns the result.
inline std::unique_ptr<VWSim::SimVectorworks> BuildLightingRig(int devices, bool with_identity_records) {
    auto sim = std::make_unique<VWSim::SimVectorworks>();
    for (int i = 0; i < devices; ++i) {
        VWSim::LightingDeviceSpec spec;
        spec.uuid = "BENCH-" + std::to_string(i);
        // Device 57 gets {570, 140, 500, 45}: the first value keeps growing, the second repeats
        // after 50 devices, the last after 8.
        spec.placement = {i * 10.0, (i % 50) * 20.0, 500.0, (i % 8) * 45.0};
        spec.generate_geometry = false;
        // Set to an empty list first, since the loop below appends through it.
        spec.device_data = VWSim::SimFields{};
        for (int f = 0; f < kPlainMappedFields; ++f) {
            // Device 513 holds "4" in Field 3 (513 % 512 + 3).
            VWSim::SimField field{PlainField(f), std::to_string(i % 512 + f)};
            if (ServedByDeviceData(f)) spec.device_data->push_back(field);
            // Device data fields are stored here too, with the same value; the move comes last
            // because it gives up the field's strings.
            spec.parameters.push_back(std::move(field));
        }
        for (const char* name : {"X Location", "Y Location", "Z Location", "Rotation"}) {
            spec.parameters.push_back({name, "0"});
        }
        for (int f = 0; f < kUnmappedParameters; ++f)
            spec.parameters.push_back({"Other " + std::to_string(f), "x"});
        if (with_identity_records) {
            spec.records.push_back(
                {"__Rigbinder Fixture Identity", {{"Fixture Sync ID", "RF-" + std::to_string(i)}}});
        }
        sim->AddLightingDevice(spec);
    }
    return sim;
}

}  // namespace RGSyncBench
