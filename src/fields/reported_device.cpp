/*
 * Resolves a UUID to the one object the host's lookup names, and accepts it only as a Lighting
 * Device whose parents lead to a layer through groups alone. The kind is tested before the parents
 * are walked.
 */
#include "fields/reported_device.h"

namespace RGSync {
VWSdk::ObjectHandle FindReportedLightingDevice(VWSdk::IObjectService& objects, const std::string& uuid) {
    if (uuid.empty()) return VWSdk::kNoObject;
    const VWSdk::ObjectHandle object = objects.FindObjectByUuid(uuid);
    if (object == VWSdk::kNoObject || !IsLightingDeviceOnLayer(objects, object)) return VWSdk::kNoObject;
    return object;
}

bool IsLightingDevice(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object) {
    return objects.GetObjectType(object) == VWSdk::ObjectTypes::kPluginObject &&
           objects.GetPluginObjectName(object) == VWSdk::kLightingDevicePluginName;
}

bool IsLightingDeviceOnLayer(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object) {
    if (!IsLightingDevice(objects, object)) return false;
    VWSdk::ObjectHandle container = objects.GetParent(object);
    // The bound ends a chain of groups that never reaches a layer. A device inside two groups
    // takes three turns: group, group, layer.
    for (int depth = 0; depth <= kDeepestGroupNesting && container != VWSdk::kNoObject; ++depth) {
        const VWSdk::ObjectType type = objects.GetObjectType(container);
        if (type == VWSdk::ObjectTypes::kLayer) return true;
        if (type != VWSdk::ObjectTypes::kGroup) return false;
        container = objects.GetParent(container);
    }
    return false;
}

}  // namespace RGSync
