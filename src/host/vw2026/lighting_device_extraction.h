#pragma once

// Reading the Lighting Devices of the active drawing in slices, and the
// catalog of every field name they offer, on the host's main thread.
//
// The reading (BeginSlicedLightingDeviceExtraction) goes one of two ways:
// - the walk (walked_extraction.cpp) steps through the drawing object by
//   object (drawing_walk.h), going on in each slice from the object the last
//   one ended with, and starts over when the drawing changes under it;
// - the listing (device_listing.h), taken after a few restarts of the walk,
//   and again after a change noted once the walk or a listing is over, takes
//   every device's UUID in one criteria search and reads the listed devices
//   not read yet in the slices that follow.
// The catalog (field_catalog_gathering.cpp) walks the drawing like the walk,
// starting over (keeping the names gathered) when the drawing changes under
// it, and gives up, offering no names, when the drawing keeps changing.
//
// What every way promises:
// - every device is read through its UUID, from the object the one rule of
//   drawing/reported_device.h resolves it to, and each UUID once; no handle
//   outlives the callback it was obtained in, but for the object a walk's
//   slice ended with among other objects (walked_extraction.cpp,
//   field_catalog_gathering.cpp), used only when no change was noted since;
// - each device's values are read inside one slice, so they belong to one
//   moment of the drawing;
// - every device that is in the drawing when the reading ends is read: a
//   change noted while walking starts the walk over, and one noted after the
//   walk ended or once the devices were listed has them listed again before
//   the reading ends, the UUIDs that found nothing looked for again
//   (devices_by_uuid.h), as are the devices the service is known to hold
//   (expected): a deletion undone during the slices never leaves a device
//   out, whichever way the reading went;
// - every question to the host goes through AskHost (drawing/ask_host.h): a
//   refusal is asked again, a second one raises, and nothing the host
//   refused passes for an absent device, field or name;
// - every slice ends within its budget, whatever objects lie between two
//   devices, having read one device (or stepped over a few objects) at
//   least, so that every slice makes progress; a slice ends before the
//   device that would take it past its budget (slice_pacing.h); the
//   catalog's slices as well, however the drawing changes between them.

#include <memory>
#include <string>
#include <vector>

#include "host/field_catalog.h"
#include "host/fixture_payload.h"
#include "host/lighting_device_extraction.h"
#include "sdk/host.h"

namespace RGSync {

// One payload per Lighting Device that has a UUID: the UUID, the fixture
// identity, the fields that the mapping names (trimmed; a field the device
// does not have is left out), the placement in the mapped geometry fields,
// placeholder zeros blanked, and the channel and absolute address (falling
// back to the address) as positive numbers. Nothing is read here; the slices
// read the host current when they run.
std::unique_ptr<LightingDeviceExtraction> BeginSlicedLightingDeviceExtraction(const StringMap& field_mapping,
                                                                             const ExpectedDeviceUuids& expected);

// Every field name offered by any Lighting Device (from its Lighting Device
// data, or else its parametric record), trimmed, without duplicates, sorted
// ignoring ASCII letter case, gathered in slices.
std::unique_ptr<FieldCatalogGathering> BeginSlicedFieldCatalog();

// The same names gathered from `host` in one go.
std::vector<std::string> ExtractAllLightingDeviceFieldNames(VWSdk::IHost& host);

// a < b comparing ASCII-lower-cased bytes, a shorter prefix first.
bool LessIgnoringCase(const std::string& a, const std::string& b);

}  // namespace RGSync
