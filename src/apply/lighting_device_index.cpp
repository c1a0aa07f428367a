#include "apply/lighting_device_index.h"

#include <exception>
#include <iterator>

#include "drawing/reported_device.h"

namespace RGSync {

LightingDeviceIndex BuildLightingDeviceIndex(VWSdk::IHost& host, const std::unordered_set<std::string>& wanted) {
    LightingDeviceIndex index;
    index.reserve(wanted.size() * 2);
    if (wanted.empty()) return index;
    VWSdk::IObjectService& objects = host.Objects();

    // The search only finds which wanted UUIDs the devices carry. A host
    // error is held until the search returns: nothing is thrown through it.
    std::exception_ptr failure;
    objects.ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](VWSdk::ObjectHandle object) {
        if (failure) return;
        try {
            std::string uuid = ReadObjectUuid(objects, object);
            if (uuid.empty() || !wanted.contains(uuid)) return;
            index.try_emplace(std::move(uuid), VWSdk::kNoObject);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);

    for (auto entry = index.begin(); entry != index.end();) {
        entry->second = FindReportedLightingDevice(objects, entry->first);
        entry = entry->second ? std::next(entry) : index.erase(entry);
    }
    return index;
}

}  // namespace RGSync
