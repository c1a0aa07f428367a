// Lighting Devices as the drawing reports them, for the controller's
// benchmarks: 20 fields each, a channel and an address.
#pragma once

#include <string>
#include <vector>

#include "host/fixture_payload.h"

namespace RGSyncBench {

// Derives every value of a device from its index, so two calls with the same count give equal
// drawings, and numbers the devices from 0 to count - 1. It does not set field_hash; a caller that
// compares by hash has to assign it first.
inline RGSync::FixturePayload ReportedDevice(int index) {
    RGSync::FixturePayload payload;
    payload.vectorworks_uid = "{" + std::to_string(10000000 + index) + "-4F1C-4B7A-9D3E-2A6C8B1F0E00}";
    payload.channel = index + 1;
    // 7 shares no factor with 32768, so the first 32768 devices get distinct addresses from 1 to
    // 32768: index 4681 gives 32768, index 4682 wraps to 7.
    payload.absolute_address = 1 + (index * 7) % 32768;
    const char* const names[] = {"Channel",  "Unit Number",    "Position",     "Purpose",
                                 "Color",    "Gobo 1",         "Gobo 2",       "Instrument Type",
                                 "Wattage",  "Circuit Number", "Circuit Name", "Dimmer",
                                 "Universe", "DMX Address",    "Focus",        "Frame Size",
                                 "Weight",   "Mode",           "User Field 1", "Notes"};
    for (int f = 0; f < 20; ++f) payload.fields[names[f]] = "value-" + std::to_string(index * 20 + f);
    return payload;
}

inline std::vector<RGSync::FixturePayload> ReportedDrawing(int count) {
    std::vector<RGSync::FixturePayload> devices;
    devices.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) devices.push_back(ReportedDevice(i));
    return devices;
}

}  // namespace RGSyncBench
