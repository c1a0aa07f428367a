// The drawing's structure as the user changes it: objects moved between
// containers, reordered, copied, deleted and brought back by undo. Every one
// keeps the objects it moves (handles, UUIDs, records), as the application
// does; only a copy is a new object.

#include <algorithm>

#include "sim/sim_state.h"

namespace VWSim {

using VWSdk::HostError;

// Links `object` into the member list that runs from `first` (at the back) to `last` (at the
// front). It doesn't touch the object's old neighbours, so the object must be unlinked already,
// and `behind` must be 0 or a member of `container`. With members A and B, inserting X after A
// gives A, X, B.
void SimState::InsertAfter(uint64_t container, SimObject& object, uint64_t behind) {
    SimObject& c = objects.at(container);
    NoteChange();
    object.parent = container;
    object.prev = behind;
    if (behind == 0) {
        object.next = c.first;
        c.first = object.id;
    } else {
        SimObject& before = objects.at(behind);
        object.next = before.next;
        before.next = object.id;
    }
    // With nothing in front of it the object is the new `last`. In an empty container it becomes
    // both `first` and `last`.
    if (object.next != 0) {
        objects.at(object.next).prev = object.id;
    } else {
        c.last = object.id;
    }
}

// The object has one pair of links, so it must leave its old list before it joins another. Nesting
// is not checked here; callers do that first.
void SimState::MoveInto(SimObject& object, uint64_t container) {
    Unlink(object);
    AppendTo(container, object);
}

// Counts `container` itself and each parent up to the root, which is not counted: a layer gives 1,
// a group on a layer 2, an unknown id 0.
int SimState::NestingDepth(uint64_t container) {
    int depth = 0;
    for (SimObject* c = Find(container); c != nullptr && c->kind != SimKind::Root; c = Find(c->parent)) ++depth;
    return depth;
}

// An empty group gives 1, a group holding a group 2, anything else 0. `depth` only bounds the
// recursion: beyond 200 levels nothing more is counted.
int SimState::GroupHeight(const SimObject& object, int depth) {
    if (object.kind != SimKind::Group || depth > 2 * 100) return 0;
    int height = 0;
    for (uint64_t id = object.first; id != 0;) {
        const SimObject& member = objects.at(id);
        height = std::max(height, GroupHeight(member, depth + 1));
        id = member.next;
    }
    return height + 1;
}

SimObject& SimState::CopyObject(const SimObject& source, uint64_t container, bool keep_uuid) {
    SimDocument& document = documents.at(source.document);
    const uint64_t source_id = source.id;
    SimObject& copy = NewObject(document, source.kind, container);
    const uint64_t copy_id = copy.id;
    const SimObject& from = objects.at(source_id);
    copy.class_name = from.class_name;
    copy.variables = from.variables;
    copy.matrix = from.matrix;
    copy.rotation = from.rotation;
    copy.cube = from.cube;
    copy.layer_type = from.layer_type;
    copy.visibility = from.visibility;
    copy.plugin_name = from.plugin_name;
    copy.parameters = from.parameters;
    copy.device_data = from.device_data;
    copy.geometry_ticks_left = from.geometry_ticks_left;
    copy.symbol = from.symbol;
    copy.fields = from.fields;
    copy.format = from.format;
    // The copied countdown needs its own entry under the copy's id; the source's entry does not
    // cover it.
    if (copy.geometry_ticks_left >= 0) pending_geometry.insert(copy_id);
    if (keep_uuid && !from.uuid.empty()) SetUuid(copy, from.uuid);
    const std::vector<uint64_t> records = from.records;
    for (uint64_t record_id : records) {
        // Records lie in no container; they hang on their object through `owner` and its `records`
        // list, so each copy gets records of its own.
        SimObject& record = NewObject(document, SimKind::Record, 0);
        const SimObject& original = objects.at(record_id);
        record.format = original.format;
        record.fields = original.fields;
        record.owner = copy_id;
        objects.at(copy_id).records.push_back(record.id);
    }
    // Going from back to front keeps the stacking order, since each copy lands in front of the one
    // before. `keep_uuid` holds for the whole tree.
    std::vector<uint64_t> members;
    ForEachMember(source_id, [&](SimObject& member) { members.push_back(member.id); });
    for (uint64_t member : members) CopyObject(objects.at(member), copy_id, keep_uuid);
    return objects.at(copy_id);
}

// Takes the object out of the document's indexes. Several objects may share a UUID, so only this
// id leaves the list: with 5 and 9 under one UUID, removing 5 leaves 9, and the entry goes with
// the last holder.
void SimState::Unregister(SimDocument& document, const SimObject& object) {
    if (!object.uuid.empty()) {
        auto it = document.by_uuid.find(object.uuid);
        if (it != document.by_uuid.end()) {
            std::erase(it->second, object.id);
            if (it->second.empty()) document.by_uuid.erase(it);
        }
    }
    if (!object.name.empty()) {
        auto it = document.by_name.find(object.name);
        if (it != document.by_name.end() && it->second == object.id) document.by_name.erase(it);
    }
}

// The counterpart of Unregister for an object coming back; if its name is taken, it returns
// unnamed.
void SimState::Register(SimDocument& document, SimObject& object) {
    if (!object.uuid.empty()) document.by_uuid[object.uuid].push_back(object.id);
    // A name taken meanwhile stays with the object that took it.
    if (!object.name.empty() && !document.by_name.try_emplace(object.name, object.id).second) object.name.clear();
    // Fields its record format gained meanwhile, with their defaults.
    if (object.kind == SimKind::Record) {
        if (const SimObject* format = Find(object.format)) {
            for (const SimField& field : format->fields) {
                if (FindField(object.fields, field.name) == nullptr) object.fields.push_back(field);
            }
        }
    }
    if (object.kind == SimKind::PluginObject && object.geometry_ticks_left >= 0) pending_geometry.insert(object.id);
}

// Moves the object and all it holds out of `objects` onto the document's undo list. The checks
// come before the first change, so a refused deletion leaves the drawing as it was.
void SimState::DeleteUndoably(uint64_t id) {
    SimObject* found = Find(id);
    if (found == nullptr) throw HostError("The object does not exist.");
    SimDocument& document = documents.at(found->document);
    const SimObject* container = Find(found->parent);
    const bool layer = found->kind == SimKind::Layer;
    if (container == nullptr || (!layer && container->kind != SimKind::Layer && container->kind != SimKind::Group)) {
        throw HostError("Only layers and the objects in them can be deleted this way.");
    }
    if (layer && container->first == container->last) throw HostError("A drawing keeps one layer at least.");
    // Container and neighbours are noted before Unlink, because UndoDeletion finds the old place
    // from them.
    DeletedObjects deleted{id, found->parent, found->prev, found->next, {}};
    Unlink(*found);
    // The object, what it holds and every record of them, in that order.
    std::vector<uint64_t> ids{id};
    // `ids` grows while it is walked, hence the index instead of an iterator. Group 7 with record
    // 8 and members 9 and 10 gives 7, 8, 9, 10, then what 9 and 10 hold.
    for (size_t i = 0; i < ids.size(); ++i) {
        const SimObject& object = objects.at(ids[i]);
        ids.insert(ids.end(), object.records.begin(), object.records.end());
        for (uint64_t member = object.first; member != 0; member = objects.at(member).next) ids.push_back(member);
    }
    // Extraction starts only when all ids are known, as the walk above looks members up in
    // `objects`. Unregister needs the UUID and name, so it runs before the object is moved away.
    for (uint64_t each : ids) {
        auto node = objects.extract(each);
        Unregister(document, node.mapped());
        pending_geometry.erase(each);
        deleted.objects.push_back(std::move(node.mapped()));
    }
    // The deleted layer is already unlinked and was not the only one, so `first` is a remaining
    // layer.
    if (document.active_layer == id) document.active_layer = objects.at(document.layer_root).first;
    NoteChange();
    document.undoable_deletions.push_back(std::move(deleted));
}

SimObject& SimState::UndoDeletion() {
    SimDocument& document = ActiveDocument();
    if (document.undoable_deletions.empty()) throw HostError("There is no deletion to undo.");
    DeletedObjects deleted = std::move(document.undoable_deletions.back());
    document.undoable_deletions.pop_back();
    const bool layer = deleted.objects.front().kind == SimKind::Layer;
    // Its container may have gone meanwhile: the active layer takes it.
    uint64_t container = layer ? document.layer_root : deleted.container;
    if (Find(container) == nullptr) container = document.active_layer;
    if (Find(container) == nullptr) throw HostError("The document has no layer to put the object back on.");
    // Each object returns under its old id, so handles and the links inside the tree hold again.
    // Only the top object must be linked anew.
    for (SimObject& object : deleted.objects) {
        const uint64_t id = object.id;
        Register(document, objects[id] = std::move(object));
    }
    SimObject& top = objects.at(deleted.top);
    const SimObject* behind = Find(deleted.behind);
    const SimObject* in_front = Find(deleted.in_front);
    // A neighbour counts only if it still lies in the chosen container. For X deleted from A, X,
    // B: X goes after A; if A is gone or moved, just behind B; if neither is there, to the front.
    if (behind != nullptr && behind->parent == container) {
        InsertAfter(container, top, behind->id);
    } else if (in_front != nullptr && in_front->parent == container) {
        InsertAfter(container, top, in_front->prev);
    } else {
        AppendTo(container, top);
    }
    if (layer && Find(document.active_layer) == nullptr) document.active_layer = top.id;
    NoteChange();
    return top;
}

}  // namespace VWSim
