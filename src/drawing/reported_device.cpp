/*
 * Decides which object a UUID stands for and whether it counts as a device placed on a layer. The
 * private checks ask the host directly, and the public functions wrap them in AskHost, so a
 * refusal anywhere inside repeats the whole question from its start.
 */
#include "drawing/reported_device.h"

#include "drawing/ask_host.h"

namespace RGSync {
namespace {

bool IsDeviceKind(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object) {
    // The type is tested first, so the plug-in name is asked only of plug-in objects.
    return objects.GetObjectType(object) == VWSdk::ObjectTypes::kPluginObject &&
           objects.GetPluginObjectName(object) == VWSdk::kLightingDevicePluginName;
}

bool InLayerChain(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object) {
    VWSdk::ObjectHandle container = objects.GetParent(object);
    // Groups may nest up to the limit: with a limit of 2, two groups and then the layer are
    // accepted, but a third group is not. Any other container, such as a symbol definition, ends
    // the climb with false.
    for (int depth = 0; depth <= kDeepestGroupNesting && container != VWSdk::kNoObject; ++depth) {
        const VWSdk::ObjectType type = objects.GetObjectType(container);
        if (type == VWSdk::ObjectTypes::kLayer) return true;
        if (type != VWSdk::ObjectTypes::kGroup) return false;
        container = objects.GetParent(container);
    }
    return false;
}

}  // namespace

VWSdk::ObjectHandle FindReportedLightingDevice(VWSdk::IObjectService& objects, const std::string& uuid) {
    return FindReportedLightingDevice(objects, uuid, VWSdk::kNoObject);
}

VWSdk::ObjectHandle FindReportedLightingDevice(VWSdk::IObjectService& objects, const std::string& uuid,
                                               VWSdk::ObjectHandle walked) {
    if (uuid.empty()) return VWSdk::kNoObject;
    return AskHost("the Lighting Device of the UUID", uuid, [&] {
        const VWSdk::ObjectHandle object = objects.FindObjectByUuid(uuid);
        if (object == VWSdk::kNoObject) return VWSdk::kNoObject;
        // An object equal to the walked handle skips the kind and layer checks, so the caller must
        // have established both already.
        if (object == walked) return object;
        if (!IsDeviceKind(objects, object) || !InLayerChain(objects, object)) return VWSdk::kNoObject;
        return object;
    });
}

std::string ReadObjectUuid(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object) {
    return AskHost("GetObjectUuid", [&] {
        std::optional<std::string> uuid = objects.GetObjectUuid(object);
        // A missing UUID is raised as a host error so that AskHost asks again; an empty string is
        // passed on as an answer.
        if (!uuid) throw VWSdk::HostError("Vectorworks gave no UUID for an object.");
        return std::move(*uuid);
    });
}

bool IsLightingDevice(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object) {
    return AskHost("the kind of an object", [&] { return IsDeviceKind(objects, object); });
}

bool LiesOnLayer(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object) {
    return AskHost("the container of an object", [&] { return InLayerChain(objects, object); });
}

}  // namespace RGSync
