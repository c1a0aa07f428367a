#include "host/vw2026/drawing_walk.h"

#include <algorithm>
#include <vector>

#include "drawing/ask_host.h"
#include "drawing/reported_device.h"

namespace RGSync {
namespace {

// The first object of the first layer at or after `index` that has one.
VWSdk::ObjectHandle FirstObjectFromLayer(VWSdk::IObjectService& objects,
                                         const std::vector<VWSdk::ObjectHandle>& layers, size_t index) {
    for (; index < layers.size(); ++index) {
        const VWSdk::ObjectHandle first = objects.FirstMember(layers[index]);
        if (first != VWSdk::kNoObject) return first;
    }
    return VWSdk::kNoObject;
}

VWSdk::ObjectHandle FirstObject(VWSdk::IHost& host) {
    return FirstObjectFromLayer(host.Objects(), host.Layers().GetLayers(), 0);
}

VWSdk::ObjectHandle NextObject(VWSdk::IHost& host, VWSdk::ObjectHandle object) {
    VWSdk::IObjectService& objects = host.Objects();
    if (objects.GetObjectType(object) == VWSdk::ObjectTypes::kGroup) {
        const VWSdk::ObjectHandle first = objects.FirstMember(object);
        if (first != VWSdk::kNoObject) return first;
    }
    for (int depth = 0; depth <= kDeepestGroupNesting; ++depth) {
        const VWSdk::ObjectHandle next = objects.NextObject(object);
        if (next != VWSdk::kNoObject) return next;
        const VWSdk::ObjectHandle parent = objects.GetParent(object);
        if (parent == VWSdk::kNoObject) return VWSdk::kNoObject;
        if (objects.GetObjectType(parent) == VWSdk::ObjectTypes::kLayer) {
            const std::vector<VWSdk::ObjectHandle> layers = host.Layers().GetLayers();
            const auto found = std::find(layers.begin(), layers.end(), parent);
            if (found == layers.end()) return VWSdk::kNoObject;
            return FirstObjectFromLayer(objects, layers, static_cast<size_t>(found - layers.begin()) + 1);
        }
        object = parent;  // the last member of a group: on after the group
    }
    return VWSdk::kNoObject;
}

}  // namespace

// A step the host refuses twice raises: the rest of the drawing cannot be
// reached, and a drawing read in part must not pass for whole.
VWSdk::ObjectHandle FirstWalkedObject(VWSdk::IHost& host) {
    return AskHost("the first object of the drawing", [&] { return FirstObject(host); });
}

VWSdk::ObjectHandle NextWalkedObject(VWSdk::IHost& host, VWSdk::ObjectHandle object) {
    return AskHost("the next object of the drawing", [&] { return NextObject(host, object); });
}

}  // namespace RGSync
