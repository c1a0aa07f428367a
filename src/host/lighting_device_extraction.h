#pragma once

// Reading the drawing's Lighting Devices in slices, so that no single host
// callback holds the main thread for the whole drawing.
//
// The owner reports every drawing change during the slices
// (NoteDrawingChanged): the notification does not say what changed, and the
// extraction may have to read again what the change may have moved. A device
// that is in the drawing when the extraction ends is in it when the service
// is known to hold it (expected), and when its change was reported during
// the slices, so that a device which is still there is never left out (and
// reported gone), whatever moved, deleted or brought it back.
//
// What a slice guarantees:
// - each device's values are read inside one slice, so they belong to one
//   moment of the drawing (never half before and half after an edit);
// - a device deleted before its turn, and not brought back before the last
//   slice, is left out; a device added while the slices run may be left to
//   the next extraction;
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

    // The drawing changed since the last slice (any edit the host reported:
    // the notification does not say what changed). Every extraction says
    // what it does with it; one that wraps another passes it on.
    virtual void NoteDrawingChanged() = 0;

    // The payloads read, in listing order. Meant for after the last slice;
    // the extraction is empty afterwards. Makes no host call, so it may run
    // on any thread (the sync worker calls it).
    virtual std::vector<FixturePayload> TakePayloads() = 0;
};

// The UUIDs of the devices the service is known to hold (the last baseline,
// and the devices applied since), looked for by an extraction that did not
// meet them (see above); null when none are known. The views stay valid
// while the pointer lives.
using ExpectedDeviceUuids = std::shared_ptr<const std::vector<std::string_view>>;

// An extraction whose payloads were all read at once: its first slice ends it.
std::unique_ptr<LightingDeviceExtraction> MakeFinishedExtraction(std::vector<FixturePayload> payloads);

}  // namespace RGSync
