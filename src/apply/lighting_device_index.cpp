/*
 * Works in two passes: the search collects the wanted UUIDs as keys with empty handles, and a
 * lookup per key then supplies the device.
 */
#include "apply/lighting_device_index.h"

#include <iterator>

#include "drawing/lighting_device_search.h"
#include "drawing/reported_device.h"

namespace RGSync {

LightingDeviceIndex BuildLightingDeviceIndex(VWSdk::IHost& host, const std::unordered_set<std::string>& wanted) {
    LightingDeviceIndex index;
    index.reserve(wanted.size() * 2);
    if (wanted.empty()) return index;
    VWSdk::IObjectService& objects = host.Objects();

    // The search only finds which wanted UUIDs the devices carry.
    ForEachLightingDevice(objects, [&](VWSdk::ObjectHandle object) {
        std::string uuid = ReadObjectUuid(objects, object);
        if (uuid.empty() || !wanted.contains(uuid)) return;
        // Copies sharing a UUID collapse into one key here, whichever is visited first.
        index.try_emplace(std::move(uuid), VWSdk::kNoObject);
    });

    for (auto entry = index.begin(); entry != index.end();) {
        entry->second = FindReportedLightingDevice(objects, entry->first);
        // Erasing returns the next entry, which keeps the loop valid while unresolved keys are
        // dropped.
        entry = entry->second ? std::next(entry) : index.erase(entry);
    }
    return index;
}

}  // namespace RGSync
