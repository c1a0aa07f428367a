#pragma once

// Which object stands for a UUID. Objects may share a UUID (a pasted copy of
// a Lighting Device keeps its original's), yet the plug-in reports one
// Lighting Device per UUID, and every instruction for that UUID must change
// or delete that same object. Reading the drawing and applying instructions
// therefore resolve a UUID through this one rule.

#include <string>

#include "sdk/host.h"

namespace RGSync {

// Groups inside groups deeper than this are taken for a host that answers in
// a circle: such an object lies on no layer, and a walk leaves them.
inline constexpr int kDeepestGroupNesting = 256;

// The Lighting Device reported and changed for `uuid`: the object the host's
// UUID lookup answers, when that object is a Lighting Device lying on a
// layer (directly or inside groups only). kNoObject when the lookup answers
// nothing or any other object, even when some other object carrying the
// UUID is such a Lighting Device: that one is a copy and stands for nothing.
// Host errors propagate.
VWSdk::ObjectHandle FindReportedLightingDevice(VWSdk::IObjectService& objects, const std::string& uuid);

// Whether the object is a Lighting Device (a plug-in object of that kind).
// Host errors propagate.
bool IsLightingDevice(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object);

// Whether the object is a Lighting Device (a plug-in object of that kind)
// lying on a layer, directly or inside groups only: one that the Lighting
// Device criteria search visits. Host errors propagate.
bool IsLightingDeviceOnLayer(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object);

}  // namespace RGSync
