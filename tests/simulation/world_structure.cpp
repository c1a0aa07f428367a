// The user's changes to the drawing's structure: devices moved across layers
// and into and out of groups, stacking order, pasted copies that share the
// original's UUID, layers added, removed and reordered, a deletion undone.
// Each keeps the objects it moves, as the application does, and is followed
// by the drawing-edited notification the application sends.

#include <algorithm>

#include "drawing_view.h"
#include "world.h"

namespace RGSyncSim {

// Callers finish their change to the drawing first and then come here, so the controller's handler
// already sees the new structure. The trace line is written before the call, which puts whatever
// the handler traces after the edit that caused it.
void World::DrawingEdited(const std::string& what) {
    Trace(what);
    Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
}

// The empty check comes before the draw, because an index below zero devices does not exist. An
// empty drawing therefore also takes no number from structure_random_.
std::optional<VWSdk::ObjectHandle> World::PickDevice() {
    const std::vector<VWSdk::ObjectHandle> devices = Devices(sim_);
    if (devices.empty()) return std::nullopt;
    return devices[structure_random_.Below(devices.size())];
}

// The caller takes `before` ahead of its change, and this compares it with the devices that stand
// for each UUID now. With before {A:1, B:2} and now {A:3, C:4}, the checkers hear of A as known
// before and of C as not known. B is not reported, since the loop walks only the UUIDs still
// present.
void World::NotePrimaryChanges(const std::map<std::string, uint64_t>& before, bool by_place) {
    for (const auto& [uid, device] : PrimaryDevices(sim_, by_place)) {
        const auto was = before.find(uid);
        if (was != before.end() && was->second == device) continue;
        const bool known_before = was != before.end();
        Tell([&](Checker& checker) { checker.DeviceReplaced(uid, known_before); });
    }
}

void World::MoveAcrossLayers() {
    const auto device = PickDevice();
    if (!device) return;
    std::vector<VWSdk::ObjectHandle> layers = sim_.Layers().GetLayers();
    // A drawing with a single layer gets a second one, so the draw has somewhere else to go. The
    // draw may still pick the layer the device is already on.
    if (layers.size() < 2) layers.push_back(sim_.AddDesignLayer("Layer " + std::to_string(++layer_counter_)));
    const VWSdk::ObjectHandle layer = layers[structure_random_.Below(layers.size())];
    sim_.MoveObjectTo(*device, layer);
    DrawingEdited("user moves " + UuidOf(sim_, *device) + " to layer '" + sim_.Objects().GetObjectName(layer) + "'");
}

namespace {

// The groups that hold a device directly.
std::vector<VWSdk::ObjectHandle> GroupsOf(VWSim::SimVectorworks& sim, const std::vector<VWSdk::ObjectHandle>& devices) {
    std::vector<VWSdk::ObjectHandle> groups;
    for (const VWSdk::ObjectHandle device : devices) {
        const VWSdk::ObjectHandle parent = sim.Objects().GetParent(device);
        // Several devices can share a parent, so a group is added only once and a crowded group is
        // no likelier to be picked than a small one.
        if (sim.Objects().GetObjectType(parent) == VWSdk::ObjectTypes::kGroup &&
            std::find(groups.begin(), groups.end(), parent) == groups.end()) {
            groups.push_back(parent);
        }
    }
    return groups;
}

}  // namespace

void World::GroupDevices() {
    const std::vector<VWSdk::ObjectHandle> devices = Devices(sim_);
    if (devices.empty()) return;
    const std::vector<VWSdk::ObjectHandle> groups = GroupsOf(sim_, devices);
    // Without a group there is nothing to join, so the first pass always creates one; after that
    // about half the calls move a device into an existing group.
    if (!groups.empty() && structure_random_.Percent(50)) {
        const VWSdk::ObjectHandle device = devices[structure_random_.Below(devices.size())];
        sim_.MoveObjectTo(device, groups[structure_random_.Below(groups.size())]);
        DrawingEdited("user moves " + UuidOf(sim_, device) + " into a group");
        return;
    }
    std::vector<VWSdk::ObjectHandle> members;
    std::string named;
    // One to three draws, with repeats skipped: drawing A, B, A groups just A and B. The first
    // draw cannot be a repeat, so the group never ends up empty.
    for (uint64_t count = 1 + structure_random_.Below(3); count > 0; --count) {
        const VWSdk::ObjectHandle device = devices[structure_random_.Below(devices.size())];
        if (std::find(members.begin(), members.end(), device) != members.end()) continue;
        members.push_back(device);
        named += " " + UuidOf(sim_, device);
    }
    sim_.GroupObjects(members);
    DrawingEdited("user groups" + named);
}

void World::UngroupDevices() {
    const std::vector<VWSdk::ObjectHandle> groups = GroupsOf(sim_, Devices(sim_));
    if (groups.empty()) return;
    sim_.Ungroup(groups[structure_random_.Below(groups.size())]);
    DrawingEdited("user ungroups a group of devices");
}

void World::ChangeStackingOrder() {
    const auto device = PickDevice();
    if (!device) return;
    const bool front = structure_random_.Percent(50);
    front ? sim_.BringToFront(*device) : sim_.SendToBack(*device);
    DrawingEdited("user " + std::string(front ? "brings " : "sends ") + UuidOf(sim_, *device) +
                  (front ? " to the front" : " to the back"));
}

void World::PasteCopy() {
    const auto device = PickDevice();
    if (!device) return;
    sim_.PasteCopy(*device);
    const std::string uid = UuidOf(sim_, *device);
    // The checkers learn that this UUID is now shared before the controller hears of the edit, so
    // they can judge what the handler does with that knowledge.
    Tell([&](Checker& checker) { checker.CopyPasted(uid); });
    DrawingEdited("user pastes a copy of " + UuidOf(sim_, *device) + " (same UUID) onto layer '" +
                  sim_.Objects().GetObjectName(sim_.Layers().GetActiveLayer()) + "'");
}

void World::ChangeLayers() {
    const std::vector<VWSdk::ObjectHandle> layers = sim_.Layers().GetLayers();
    const VWSdk::ObjectHandle layer = layers[structure_random_.Below(layers.size())];
    // Read up front because the deletion below still needs the name for its trace after the layer
    // has gone.
    const std::string name = sim_.Objects().GetObjectName(layer);
    switch (structure_random_.Below(4)) {
        case 0:
            sim_.AddDesignLayer("Layer " + std::to_string(++layer_counter_));
            DrawingEdited("user adds layer 'Layer " + std::to_string(layer_counter_) + "'");
            break;
        case 1: {
            // The user keeps a device in the drawing, as with deletions.
            const std::vector<VWSdk::ObjectHandle> devices = Devices(sim_);
            // Deleting is allowed only if some device lies on another layer. If every device is on
            // the picked layer, or there are no devices at all, the step ends without a change or
            // a notification.
            if (std::none_of(devices.begin(), devices.end(), [&](VWSdk::ObjectHandle device) {
                    return sim_.Layers().GetLayerOfObject(device) != layer;
                })) {
                return;
            }
            sim_.DeleteUndoably(layer);
            DrawingEdited("user deletes layer '" + name + "' with what it holds");
            break;
        }
        case 2: {
            const uint64_t position = structure_random_.Below(layers.size());
            sim_.MoveLayer(layer, position);
            DrawingEdited("user moves layer '" + name + "' to place " + std::to_string(position));
            break;
        }
        // Changing the active layer is traced but sends no edit notification. It matters later, as
        // PasteCopy names the active layer as the place its copy lands.
        default:
            sim_.Layers().SetActiveLayer(layer);
            Trace("user makes layer '" + name + "' the active one");
            break;
    }
}

void World::UndoDeletion() {
    VWSdk::ObjectHandle restored;
    // The host reports an empty undo history by throwing, which ends the step quietly.
    try {
        restored = sim_.UndoDeletion();
    } catch (const VWSdk::HostError&) {
        return;  // nothing to undo
    }
    // Layer deletions can be undone too, and a layer is described by its name where a device is
    // described by its UUID.
    const bool layer = sim_.Objects().GetObjectType(restored) == VWSdk::ObjectTypes::kLayer;
    DrawingEdited("user undoes the deletion of " +
                  (layer ? "layer '" + sim_.Objects().GetObjectName(restored) + "'" : UuidOf(sim_, restored)));
}

}  // namespace RGSyncSim
