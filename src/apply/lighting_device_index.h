#pragma once

// The Lighting Devices of the drawing by object UUID, built with one criteria
// search at the start of an apply call and discarded at its end.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sdk/host.h"

namespace RGSync {

using LightingDeviceIndex = std::unordered_map<std::string, VWSdk::ObjectHandle>;

// Visits every Lighting Device and, for each of the `wanted` UUIDs that a
// visited device carries, records the device reported for that UUID
// (FindReportedLightingDevice): of a device and its pasted copies sharing a
// UUID, the instructions reach the one the drawing's reading reports, never
// a copy. A UUID that resolves to no such device is left out, as are objects
// whose UUID is empty. Only wanted UUIDs are stored and each is resolved
// once, so the work stays the size of the drawing plus the batch. Every
// question is asked as reported_device.h asks it (a refused UUID query is
// asked again, never taken for an object without one); a host error that
// stands propagates, after the host's search has returned.
LightingDeviceIndex BuildLightingDeviceIndex(VWSdk::IHost& host, const std::unordered_set<std::string>& wanted);

}  // namespace RGSync
