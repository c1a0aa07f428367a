#include "apply/lighting_device_index.h"

namespace RGSync {

LightingDeviceIndex BuildLightingDeviceIndex(VWSdk::IHost& host, const std::unordered_set<std::string>& wanted) {
    LightingDeviceIndex index;
    index.reserve(wanted.size() * 2);
    if (wanted.empty()) return index;
    VWSdk::IObjectService& objects = host.Objects();
    objects.ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](VWSdk::ObjectHandle object) {
        std::optional<std::string> uuid = objects.GetObjectUuid(object);
        if (!uuid || uuid->empty() || !wanted.contains(*uuid)) return;
        index.insert_or_assign(std::move(*uuid), object);
    });
    return index;
}

}  // namespace RGSync
