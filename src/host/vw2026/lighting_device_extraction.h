#pragma once

// Reading the Lighting Devices of the active drawing: one payload per device
// with its mapped fields and placement, and the catalog of every field name
// the devices offer. Both visit the devices through the host's criteria
// search, on the host's main thread.

#include <memory>
#include <string>
#include <vector>

#include "host/fixture_payload.h"
#include "host/lighting_device_extraction.h"
#include "sdk/host.h"

namespace RGSync {

// One payload per Lighting Device that has a UUID, in the host's visiting
// order: the UUID, the fixture identity, the fields that the mapping names
// (trimmed; a field the host cannot read is left out), the placement in the
// mapped geometry fields, placeholder zeros blanked, and the channel and
// absolute address (falling back to the address) as positive numbers.
// Host errors are contained per object: the payload keeps what was read
// before the failure. A search the host cannot run raises. `known_fields`
// does not influence the result.
std::vector<FixturePayload> ExtractLightingDevices(VWSdk::IHost& host, const StringMap& field_mapping,
                                                   const std::vector<std::string>& known_fields);

// The same reading in slices. Nothing is read here: the slices walk the
// drawing (drawing_walk.h) from the device the last slice ended with, found
// again by its UUID in the host that is current then, so no handle outlives
// the callback it was obtained in; then they look for every expected device
// the walk did not meet by its UUID. The walk starts over when that device
// is gone or a drawing change is noted, and after a few restarts the devices
// are listed by UUID in one criteria search and read by UUID in the slices
// that follow. A UUID that several objects share is read once, from the
// object the host finds for it. A search or step the host cannot run raises;
// later host errors are contained per device as above.
std::unique_ptr<LightingDeviceExtraction> BeginSlicedLightingDeviceExtraction(const StringMap& field_mapping,
                                                                             const ExpectedDeviceUuids& expected);

// Every field name offered by any Lighting Device (from its Lighting Device
// data, or else its parametric record), trimmed, without duplicates, sorted
// ignoring ASCII letter case.
std::vector<std::string> ExtractAllLightingDeviceFieldNames(VWSdk::IHost& host);

// a < b comparing ASCII-lower-cased bytes, a shorter prefix first.
bool LessIgnoringCase(const std::string& a, const std::string& b);

}  // namespace RGSync
