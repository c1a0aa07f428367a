#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reference_service/show_model.h"
#include "sim/sim_vectorworks.h"

namespace RGSyncSim {

// What the simulation reads of the drawing and the show to judge them, past
// the faults (which are meant for the plug-in).
std::vector<VWSdk::ObjectHandle> Devices(VWSim::SimVectorworks& sim);
std::string UuidOf(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle device);
std::string DrawingValue(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle device, const std::string& field);
// Whether several objects of the drawing carry the UUID (pasted copies).
bool UuidShared(VWSim::SimVectorworks& sim, const std::string& uid);
// Where the device of a UUID lies, for a failure report: its layer, a
// group, other objects that share its UUID.
std::string DescribePlace(VWSim::SimVectorworks& sim, const std::string& uid);
// The object the host finds for each UUID of the drawing (the device the
// plug-in reports for it), by its handle, or by its place in the search
// order where the drawing is read again from its file (which gives every
// object a new handle).
std::map<std::string, uint64_t> PrimaryDevices(VWSim::SimVectorworks& sim, bool by_place = false);
// The show's fixtures that stand for a device (no creation waiting).
std::vector<RGSync::Reference::ShowFixture> KnownFixtures(const RGSync::Reference::ReferenceShow& show);
// Whether a creation of the show made a device of the drawing that the show
// has not seen reported yet: one acknowledged with an error names its object
// and waits for an observation (a clean drawing is observed once a minute).
bool CreatedDeviceAwaitsObservation(VWSim::SimVectorworks& sim, const RGSync::Reference::ReferenceShow& show);

}  // namespace RGSyncSim
