/*
 * Answers questions about layers and class visibility from the shared simulation state, mostly for
 * the active document. Only activating a layer changes anything, and it notes the change when the
 * active layer really becomes another one. Handles are resolved through the state on each call, so
 * no pointers are kept between calls.
 */
#include "sim/sim_services.h"

namespace VWSim {

using VWSdk::HostError;
using VWSdk::kNoObject;
using VWSdk::ObjectHandle;

namespace {
// Bounds the climb through containers, so that links forming a loop still end. It leaves room
// above the nesting limit of drawing files, which is 100.
constexpr int kMaxContainmentDepth = 256;
}

ObjectHandle SimLayerService::GetActiveLayer() {
    SimDocument* document = state_.FindDocument(state_.active_document);
    // The stored id is looked up again, so an active layer that can no longer be found gives
    // kNoObject.
    if (document == nullptr || state_.Find(document->active_layer) == nullptr) return kNoObject;
    return ObjectHandle{document->active_layer};
}

void SimLayerService::SetActiveLayer(ObjectHandle layer) {
    SimObject& object = state_.Require(layer);
    if (object.kind != SimKind::Layer || object.document != state_.active_document) {
        throw HostError("The object is not a layer of the active document.");
    }
    // Placed after the checks, so a wrong handle raises HostError even with this fault on.
    if (state_.faults.layer_activation_ignored) return;
    SimDocument& document = state_.ActiveDocument();
    if (document.active_layer == object.id) return;
    document.active_layer = object.id;
    state_.NoteChange();
}

std::vector<ObjectHandle> SimLayerService::GetLayers() {
    std::vector<ObjectHandle> layers;
    state_.ForEachMember(state_.ActiveDocument().layer_root,
                         [&](SimObject& layer) { layers.emplace_back(layer.id); });
    return layers;
}

ObjectHandle SimLayerService::GetLayerOfObject(ObjectHandle handle) {
    SimObject* object = state_.Find(handle);
    for (int step = 0; object != nullptr && step < kMaxContainmentDepth; ++step) {
        if (object->kind == SimKind::Layer) return ObjectHandle{object->id};
        // A record is reached through its owner, not a parent. For a record on an object in a
        // grouped layer member, the climb goes record, object, group, layer.
        object = state_.Find(object->kind == SimKind::Record ? object->owner : object->parent);
    }
    return kNoObject;
}

int16_t SimLayerService::GetLayerVisibility(ObjectHandle layer) {
    SimObject& object = state_.Require(layer);
    if (object.kind != SimKind::Layer) throw HostError("The object is not a layer.");
    return object.visibility;
}

std::string SimLayerService::GetObjectClass(ObjectHandle object) {
    return state_.Require(object).class_name;
}

bool SimLayerService::IsClassVisible(const std::string& class_name) {
    for (const auto& c : state_.ActiveDocument().classes) {
        if (c.name == class_name) return c.visible;
    }
    // A class the document does not list counts as visible.
    return true;
}

}  // namespace VWSim
