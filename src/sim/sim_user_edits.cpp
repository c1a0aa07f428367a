// SimVectorworks: what the user does to the drawing's structure (moves into
// other layers and groups, stacking order, layer order, pasted copies,
// deletion and its undo). The state changes are in sim_structure.cpp.

#include <algorithm>
#include <set>

#include "sim/sim_drawing_file.h"
#include "sim/sim_state.h"
#include "sim/sim_vectorworks.h"

namespace VWSim {

using VWSdk::HostError;
using VWSdk::ObjectHandle;

namespace {

bool IsDrawingContainer(SimKind kind) {
    return kind == SimKind::Layer || kind == SimKind::Group;
}

// An object that lies in a layer or a group.
SimObject& RequireDrawingObject(SimState& state, ObjectHandle handle) {
    SimObject& object = state.Require(handle);
    const SimObject* container = state.Find(object.parent);
    // Past this check, callers can take `parent` as the id of an existing layer or group.
    if (object.kind == SimKind::Layer || container == nullptr || !IsDrawingContainer(container->kind)) {
        throw HostError("The object is not in a layer or a group.");
    }
    return object;
}

// Where an object comes in the walk of its document: the places of it and
// of its containers among their siblings, outermost first.
std::vector<size_t> DrawingOrderKey(SimState& state, const SimObject& object) {
    // Keys compare element by element, which gives drawing order. The third object on the second
    // layer has {1, 2}; the first member of a group in that place has {1, 2, 0}.
    std::vector<size_t> key;
    for (const SimObject* o = &object; o != nullptr && o->kind != SimKind::Root; o = state.Find(o->parent)) {
        size_t place = 0;
        for (uint64_t id = o->prev; id != 0; id = state.objects.at(id).prev) ++place;
        key.push_back(place);
    }
    // The climb collected the places innermost first.
    std::reverse(key.begin(), key.end());
    return key;
}

// An object contains itself here, so moving a group into itself is caught as well as moving it
// into one of its inner groups.
bool Contains(SimState& state, const SimObject& container, const SimObject& object) {
    for (const SimObject* o = &object; o != nullptr; o = state.Find(o->parent)) {
        if (o->id == container.id) return true;
    }
    return false;
}

// Adds the levels above to the levels brought along: a group holding one group, put on a layer,
// makes 1 + 2 = 3. A plain object adds 0.
void RequireNestingRoom(SimState& state, uint64_t container, const SimObject& object) {
    if (state.NestingDepth(container) + state.GroupHeight(object) > kMaxObjectNesting) {
        throw HostError("Groups cannot be nested more than " + std::to_string(kMaxObjectNesting) + " levels deep.");
    }
}

}  // namespace

void SimVectorworks::MoveObjectTo(ObjectHandle object, ObjectHandle container) {
    SimObject& moved = RequireDrawingObject(*state_, object);
    SimObject& target = state_->Require(container);
    if (!IsDrawingContainer(target.kind) || target.document != moved.document) {
        throw HostError("Objects go into a layer or a group of their own drawing.");
    }
    // Otherwise the group would become its own ancestor, and climbs along `parent`, as in
    // NestingDepth, would never end.
    if (Contains(*state_, moved, target)) throw HostError("A group cannot go into itself.");
    RequireNestingRoom(*state_, target.id, moved);
    state_->MoveInto(moved, target.id);
}

// The new group goes where the first named object lies, even if others come from elsewhere. Its
// members are stacked in drawing order, whatever the order of `objects`. All checks come before
// the first change.
ObjectHandle SimVectorworks::GroupObjects(const std::vector<ObjectHandle>& objects) {
    if (objects.empty()) throw HostError("There is nothing to group.");
    std::vector<SimObject*> members;
    std::set<uint64_t> seen;
    for (ObjectHandle handle : objects) {
        SimObject& member = RequireDrawingObject(*state_, handle);
        if (!seen.insert(member.id).second) throw HostError("An object is named twice.");
        if (!members.empty() && member.document != members.front()->document) {
            throw HostError("The objects are in different drawings.");
        }
        members.push_back(&member);
    }
    // Both orders of each pair are tried, since either object may be the outer one. `a != b` is
    // needed because Contains is true for an object and itself.
    for (const SimObject* a : members) {
        for (const SimObject* b : members) {
            if (a != b && Contains(*state_, *a, *b)) throw HostError("A group cannot go into itself.");
        }
    }
    const uint64_t container = members.front()->parent;
    std::vector<std::pair<std::vector<size_t>, SimObject*>> ordered;
    for (SimObject* member : members) ordered.emplace_back(DrawingOrderKey(*state_, *member), member);
    // No two objects of a drawing share a key, so the pointers never decide the order.
    std::sort(ordered.begin(), ordered.end());
    int height = 0;
    for (const SimObject* member : members) height = std::max(height, state_->GroupHeight(*member));
    // The 1 is the new group itself; the tallest member decides the rest.
    if (state_->NestingDepth(container) + 1 + height > kMaxObjectNesting) {
        throw HostError("Groups cannot be nested more than " + std::to_string(kMaxObjectNesting) + " levels deep.");
    }
    uint64_t front_most = 0;
    // `ordered` runs from back to front, so the last match is the front-most. The first named
    // object lies in `container`, so there is always a match.
    for (const auto& [key, member] : ordered) {
        if (member->parent == container) front_most = member->id;
    }
    // Made outside any container, the group is then linked in front of `front_most`, while that
    // object is still in `container`.
    SimObject& group = state_->NewObject(state_->documents.at(members.front()->document), SimKind::Group, 0);
    state_->InsertAfter(container, group, front_most);
    for (const auto& [key, member] : ordered) state_->MoveInto(*member, group.id);
    return ObjectHandle{group.id};
}

// The members take the group's place in their old order: A, G, B with x and y in G becomes A, G,
// x, y, B, and then G is removed.
void SimVectorworks::Ungroup(ObjectHandle group) {
    SimObject& dissolved = RequireDrawingObject(*state_, group);
    if (dissolved.kind != SimKind::Group) throw HostError("The object is not a group.");
    const uint64_t container = dissolved.parent;
    std::vector<uint64_t> members;
    state_->ForEachMember(dissolved.id, [&](SimObject& member) { members.push_back(member.id); });
    uint64_t behind = dissolved.id;
    for (uint64_t id : members) {
        SimObject& member = state_->objects.at(id);
        state_->Unlink(member);
        state_->InsertAfter(container, member, behind);
        behind = id;
    }
    // Deleted last, when it is empty and no longer needed as the anchor for the first member.
    state_->Delete(dissolved.id);
}

// An object with nothing in front of it stays untouched; otherwise moving it into its own
// container puts it last in the list.
void SimVectorworks::BringToFront(ObjectHandle object) {
    SimObject& moved = RequireDrawingObject(*state_, object);
    if (moved.next != 0) state_->MoveInto(moved, moved.parent);
}

void SimVectorworks::SendToBack(ObjectHandle object) {
    SimObject& moved = RequireDrawingObject(*state_, object);
    if (moved.prev == 0) return;
    // Read before Unlink, while the object still belongs to its container.
    const uint64_t container = moved.parent;
    state_->Unlink(moved);
    state_->InsertAfter(container, moved, 0);
}

// `position` counts among the other layers, because the moved one is unlinked first. Moving A of
// A, B, C to 1 gives B, A, C; 0 puts it first, and a position past the end puts it last.
void SimVectorworks::MoveLayer(ObjectHandle layer, size_t position) {
    SimObject& moved = state_->Require(layer);
    if (moved.kind != SimKind::Layer) throw HostError("The object is not a layer.");
    const uint64_t root = moved.parent;
    state_->Unlink(moved);
    uint64_t behind = 0;
    for (uint64_t id = state_->objects.at(root).first; id != 0 && position > 0; --position) {
        behind = id;
        id = state_->objects.at(id).next;
    }
    state_->InsertAfter(root, moved, behind);
}

ObjectHandle SimVectorworks::PasteCopy(ObjectHandle object, bool keep_uuid) {
    SimObject& original = RequireDrawingObject(*state_, object);
    SimDocument& document = state_->ActiveDocument();
    // CopyObject creates the copy in the document of its source, so that must be the one that owns
    // the active layer.
    if (original.document != document.id) throw HostError("The object is not in the active drawing.");
    if (state_->Find(document.active_layer) == nullptr) throw HostError("The drawing has no active layer.");
    // The copy goes onto the active layer, not into the original's group, so the room is checked
    // there.
    RequireNestingRoom(*state_, document.active_layer, original);
    return ObjectHandle{state_->CopyObject(original, document.active_layer, keep_uuid).id};
}

void SimVectorworks::DeleteUndoably(ObjectHandle object) {
    state_->DeleteUndoably(object.Value());
}

// The handle equals the one from before the deletion, since the object returns under its old id.
ObjectHandle SimVectorworks::UndoDeletion() {
    return ObjectHandle{state_->UndoDeletion().id};
}

}  // namespace VWSim
