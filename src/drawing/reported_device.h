#pragma once

// Which object stands for a UUID. Objects may share a UUID (a pasted copy of
// a Lighting Device keeps its original's), yet the plug-in reports one
// Lighting Device per UUID, and every instruction for that UUID must change
// or delete that same object. Reading the drawing and applying instructions
// therefore resolve a UUID through this one rule, and ask the host for an
// object's UUID through it too.
//
// Every question here is asked through AskHost (ask_host.h): a refusal is
// asked again, and a second refusal raises HostRefusal; any other host error
// propagates. None of them is ever answered "no device" for a refusal.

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
VWSdk::ObjectHandle FindReportedLightingDevice(VWSdk::IObjectService& objects, const std::string& uuid);

// The same answer, for a UUID read from `walked`: an object this callback
// met walking the drawing's layers (so lying on a layer) and found to be a
// Lighting Device. When the lookup answers that object, its kind and
// container are known and not asked again.
VWSdk::ObjectHandle FindReportedLightingDevice(VWSdk::IObjectService& objects, const std::string& uuid,
                                               VWSdk::ObjectHandle walked);

// The UUID of an object of the drawing (empty when the host gives it an
// empty one). A query the host answers with failure is a refusal as much as
// one that raises: the object is there, and left out it would be reported
// gone.
std::string ReadObjectUuid(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object);

// Whether the object is a Lighting Device (a plug-in object of that kind).
bool IsLightingDevice(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object);

// Whether the object lies on a layer, directly or inside groups only: where
// the Lighting Device criteria search looks.
bool LiesOnLayer(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object);

}  // namespace RGSync
