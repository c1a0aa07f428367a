#pragma once

// Visiting every object of the Lighting Device criteria search from code that
// may raise (a question the host refused twice, say). The search is the
// host's: nothing is thrown through it. The first exception a visit raises
// ends the visits (the search runs on, visiting nothing more) and is raised
// once the search has returned.

#include "sdk/host.h"

namespace RGSync {

void ForEachLightingDevice(VWSdk::IObjectService& objects, const VWSdk::ObjectVisitor& visit);

}  // namespace RGSync
