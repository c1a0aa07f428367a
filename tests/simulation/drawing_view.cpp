/*
 * Turns the state of the simulated drawing and of the reference show into plain values that can be
 * compared: UUIDs, field texts, places and handles. Devices gives the order in which DescribePlace
 * and PrimaryDevices count places, and UuidOf gives the key that ties an object to a fixture.
 * Where several objects carry one UUID, FindObjectByUuid decides which of them counts as the
 * device. Nothing is kept between calls, so an answer holds only until the drawing or the show
 * changes.
 */
#include "drawing_view.h"

#include <algorithm>
#include <set>

#include "field_rules.h"

namespace RGSyncSim {

std::vector<VWSdk::ObjectHandle> Devices(VWSim::SimVectorworks& sim) {
    return sim.LightingDevices();
}

std::string UuidOf(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle device) {
    return sim.Objects().GetObjectUuid(device).value_or(std::string());
}

std::string DrawingValue(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle device, const std::string& field) {
    if (IsGeometryField(field)) {
        const VWSim::Placement placement = sim.PlacementOf(device);
        // The order must match kGeometryFields, whose index picks the number: "Z Location" is at
        // index 2 and so reads placement.z.
        const double values[] = {placement.x, placement.y, placement.z, placement.rotation};
        return FormatNumber(values[std::find(kGeometryFields.begin(), kGeometryFields.end(), field) -
                                   kGeometryFields.begin()]);
    }
    for (const VWSim::SimField& entry : sim.ParametersOf(device)) {
        if (entry.name == field) return entry.value;
    }
    // A device without such a parameter reads the same as one whose parameter is empty.
    return std::string();
}

bool UuidShared(VWSim::SimVectorworks& sim, const std::string& uid) {
    size_t carriers = 0;
    for (const VWSdk::ObjectHandle object : Devices(sim)) {
        // The count goes up only on a match, and the second carrier ends the search.
        if (UuidOf(sim, object) == uid && ++carriers > 1) return true;
    }
    return false;
}

std::string DescribePlace(VWSim::SimVectorworks& sim, const std::string& uid) {
    const VWSdk::ObjectHandle device = sim.Objects().FindObjectByUuid(uid);
    if (device == VWSdk::kNoObject) return "(not in the drawing)";
    const std::vector<VWSdk::ObjectHandle> devices = Devices(sim);
    const auto sharing = std::count_if(devices.begin(), devices.end(), [&](VWSdk::ObjectHandle other) {
        return other != device && UuidOf(sim, other) == uid;
    });
    const auto place = std::find(devices.begin(), devices.end(), device) - devices.begin();
    const bool grouped =
        sim.Objects().GetObjectType(sim.Objects().GetParent(device)) == VWSdk::ObjectTypes::kGroup;
    return "(device " + std::to_string(place + 1) + " of " + std::to_string(devices.size()) + ", on layer '" +
           sim.Objects().GetObjectName(sim.Layers().GetLayerOfObject(device)) + "'" +
           (grouped ? ", in a group" : "") +
           (sharing > 0 ? ", its UUID shared with " + std::to_string(sharing) + " other object(s)" : "") + ")";
}

std::map<std::string, uint64_t> PrimaryDevices(VWSim::SimVectorworks& sim, bool by_place) {
    std::map<std::string, uint64_t> primary;
    const std::vector<VWSdk::ObjectHandle> devices = Devices(sim);
    for (const VWSdk::ObjectHandle device : devices) {
        const std::string uid = UuidOf(sim, device);
        // The first carrier of a UUID settles its entry, but the object recorded is the one the
        // host finds. If the devices at places 0 and 1 share a UUID and the host finds the second,
        // the entry by place is 1.
        if (primary.contains(uid)) continue;
        const VWSdk::ObjectHandle found = sim.Objects().FindObjectByUuid(uid);
        primary[uid] = by_place ? static_cast<uint64_t>(std::find(devices.begin(), devices.end(), found) -
                                                        devices.begin())
                                : found.Value();
    }
    return primary;
}

std::vector<RGSync::Reference::ShowFixture> KnownFixtures(const RGSync::Reference::ReferenceShow& show) {
    std::vector<RGSync::Reference::ShowFixture> fixtures = show.Fixtures();
    // Only the copy is filtered; the show keeps its pending fixtures.
    std::erase_if(fixtures, [](const auto& fixture) { return fixture.pending_creation; });
    return fixtures;
}

bool CreatedDeviceAwaitsObservation(VWSim::SimVectorworks& sim, const RGSync::Reference::ReferenceShow& show) {
    std::set<std::string> pending;
    for (const auto& fixture : show.Fixtures()) {
        if (fixture.pending_creation) pending.insert(fixture.vectorworks_uid);
    }
    if (pending.empty()) return false;
    for (const VWSdk::ObjectHandle device : Devices(sim)) {
        if (pending.contains(UuidOf(sim, device))) return true;
    }
    return false;
}

}  // namespace RGSyncSim
