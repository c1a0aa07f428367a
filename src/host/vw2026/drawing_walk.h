#pragma once

// A walk through the objects that the Lighting Device criteria search
// visits, one object at a time, so that a reading of the drawing can stop
// after any object and go on from it in a later host callback: every layer in
// the host's order, and on each layer its objects in order, descending into
// groups (never into plug-in objects or symbol definitions). The walk keeps
// nothing between calls; it goes on from the object it is given.

#include "sdk/host.h"

namespace RGSync {

// The first object of the walk, or kNoObject for a drawing without objects.
VWSdk::ObjectHandle FirstWalkedObject(VWSdk::IHost& host);

// The object after `object` in the walk, or kNoObject after the last one.
VWSdk::ObjectHandle NextWalkedObject(VWSdk::IHost& host, VWSdk::ObjectHandle object);

}  // namespace RGSync
