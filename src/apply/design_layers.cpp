/*
 * Finds the layer that holds an object, tells design layers from other layers, and makes sure a
 * design layer is active. LayerOfObject turns any failure into kNoObject, while the other two
 * functions let host errors and ApplyFailure reach the caller. Only
 * EnsureActiveVectorworksDesignLayer changes the host's state, and only when the active layer
 * fails IsDesignLayer.
 */
#include "apply/design_layers.h"

#include <variant>

#include "apply/apply_failure.h"

namespace RGSync {
namespace {

constexpr int kLayerWalkLimit = 256;

}  // namespace

VWSdk::ObjectHandle LayerOfObject(VWSdk::IHost& host, VWSdk::ObjectHandle object) {
    try {
        VWSdk::IObjectService& objects = host.Objects();
        VWSdk::ObjectHandle current = object;
        for (int step = 0; step < kLayerWalkLimit && current; ++step) {
            if (objects.GetObjectType(current) == VWSdk::ObjectTypes::kLayer) return current;
            VWSdk::ObjectHandle next = objects.GetParent(current);
            // The layer service is asked only when the object has no parent; its answer is then
            // tested as a layer on the next step.
            if (!next) next = host.Layers().GetLayerOfObject(current);
            // Catches a chain that leads back to the start; a loop further up is ended by the step
            // limit.
            if (next == object) return VWSdk::kNoObject;
            current = next;
        }
    } catch (...) {
    }
    return VWSdk::kNoObject;
}

bool IsDesignLayer(VWSdk::IHost& host, VWSdk::ObjectHandle layer) {
    if (!layer) return false;
    VWSdk::IObjectService& objects = host.Objects();
    if (objects.GetObjectType(layer) != VWSdk::ObjectTypes::kLayer) return false;
    const VWSdk::ObjectVariable type = objects.GetObjectVariable(layer, VWSdk::ObjectVariables::kLayerType);
    // Raising instead of returning false keeps an unreadable layer from passing as a non-design
    // one; it also ends the search in EnsureActiveVectorworksDesignLayer, even if a later layer
    // would do.
    if (!std::holds_alternative<int16_t>(type)) throw ApplyFailure(kLayerTypeUnreadableMessage);
    return std::get<int16_t>(type) == VWSdk::LayerTypes::kDesignLayer;
}

VWSdk::ObjectHandle EnsureActiveVectorworksDesignLayer(VWSdk::IHost& host) {
    VWSdk::ILayerService& layers = host.Layers();
    const VWSdk::ObjectHandle active = layers.GetActiveLayer();
    if (IsDesignLayer(host, active)) return active;

    VWSdk::ObjectHandle chosen;
    for (VWSdk::ObjectHandle layer : layers.GetLayers()) {
        if (IsDesignLayer(host, layer)) {
            chosen = layer;
            break;
        }
    }
    if (!chosen) throw ApplyFailure(kNoDesignLayerMessage);

    layers.SetActiveLayer(chosen);
    // The active layer is read back because the switch counts only if the host really made it.
    const VWSdk::ObjectHandle now_active = layers.GetActiveLayer();
    if (now_active == chosen && IsDesignLayer(host, now_active)) return now_active;
    throw ApplyFailure(kDesignLayerNotActivatedMessage);
}

}  // namespace RGSync
