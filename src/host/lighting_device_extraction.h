#pragma once

// Reading the drawing's Lighting Devices in slices, so that no single host
// callback holds the main thread for the whole drawing.
//
// Without expected devices, the devices are listed once, when the extraction
// begins, and every slice reads whole devices from that list. With them (the
// devices of the last baseline), the drawing is walked object by object
// across the slices instead, so that not even the listing needs one long
// callback; a device the walk did not meet is then looked for by its UUID
// before the extraction ends, so that a device which is still there is never
// left out (and reported gone) because the drawing changed around the walk.
//
// What a slice guarantees:
// - each device's values are read inside one slice, so they belong to one
//   moment of the drawing (never half before and half after an edit);
// - a device deleted before its turn is skipped, never read; a device added
//   behind the listing or the walk is not part of this extraction;
// - a device edited while the slices run is read with the edit when its slice
//   comes after the edit, and without it when it was already read.
// The caller makes up for the last two: every edit notification during the
// slices makes the run that the extraction feeds count as overtaken, so a
// further run follows and the edit reaches the service in this run or the
// next, whichever object it touched (the notification need not say which).

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "host/fixture_payload.h"

namespace RGSync {

class LightingDeviceExtraction {
public:
    virtual ~LightingDeviceExtraction() = default;

    // Reads further devices until every listed device is read or `budget` is
    // spent (at least one device per call, so every call makes progress).
    // True once every device is read.
    virtual bool ReadSlice(std::chrono::nanoseconds budget) = 0;

    // The payloads read, in listing order. Meant for after the last slice;
    // the extraction is empty afterwards. Makes no host call, so it may run
    // on any thread (the sync worker calls it).
    virtual std::vector<FixturePayload> TakePayloads() = 0;
};

// The UUIDs of the devices the last baseline holds, for an extraction that
// walks the drawing (see above); null for an extraction that lists it. The
// views stay valid while the pointer lives.
using ExpectedDeviceUuids = std::shared_ptr<const std::vector<std::string_view>>;

// An extraction whose payloads were all read at once: its first slice ends it.
std::unique_ptr<LightingDeviceExtraction> MakeFinishedExtraction(std::vector<FixturePayload> payloads);

}  // namespace RGSync
