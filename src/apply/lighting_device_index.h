#pragma once

// The Lighting Devices of the drawing by object UUID, built with one criteria
// search at the start of an apply call and discarded at its end.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sdk/host.h"

namespace RGSync {

using LightingDeviceIndex = std::unordered_map<std::string, VWSdk::ObjectHandle>;

// Visits every Lighting Device and records the handle of each whose UUID is
// one of `wanted` (a UUID that occurs twice keeps the object visited last).
// Objects whose UUID query fails or answers empty are left out. Only wanted
// UUIDs are stored, so the index stays the size of the batch however large
// the drawing. Host errors propagate.
LightingDeviceIndex BuildLightingDeviceIndex(VWSdk::IHost& host, const std::unordered_set<std::string>& wanted);

}  // namespace RGSync
