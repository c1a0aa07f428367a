/*
 * Holds the simulated drawings and carries out the changes to them. The objects of all documents
 * live in one table keyed by id and form member lists through parent, first, last, prev and next
 * ids, with 0 for none. Each document adds tables from name and UUID to id, which SetName, SetUuid
 * and Delete keep in step with the objects. Resetting a plug-in object generates its members at
 * once or leaves it pending for Tick. Field reads and writes pass through a fault check, and
 * settings are loaded from and saved to a JSON file.
 */
#include "sim/sim_state.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/sim_files.h"
#include "sim/sim_geometry.h"

namespace VWSim {

using VWSdk::BoundingCube;
using VWSdk::HostError;
using VWSdk::ObjectHandle;
using VWSdk::TransformMatrix;

namespace {

// Bounds the nesting that CubeOf and ContainerMatrix follow, so that a symbol containing an
// instance of itself ends the recursion and does not exhaust the stack.
constexpr int kMaxGeometryDepth = 16;
// The parameter whose value selects the symbol definition that GenerateGeometry places.
constexpr const char* kSymbolNameParameter = "Symbol Name";

// What a Lighting Device shows when its symbol is missing: a small body.
const BoundingCube kDefaultBody{{-5.0, -5.0, 0.0}, {5.0, 5.0, 10.0}};

// Removes spaces and tabs only; line breaks stay. Text of nothing but spaces must return early,
// because substr would throw for a start of npos.
std::string TrimSpaces(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Any works as a wildcard on the wanted side only: a fault set for Any matches a parameter access,
// but a fault set for Parameter does not match an access made as Any.
bool MatchesStore(FieldStore wanted, FieldStore actual) {
    return wanted == FieldStore::Any || wanted == actual;
}

}  // namespace

// Names are compared exactly, case included, and the first match wins. The pointer leads into the
// list itself, so writing through it changes the stored field.
SimField* FindField(SimFields& fields, const std::string& name) {
    for (auto& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

const SimField* FindField(const SimFields& fields, const std::string& name) {
    for (const auto& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

LightingDeviceTemplate DefaultLightingDeviceTemplate() {
    LightingDeviceTemplate t;
    for (const char* name :
         {"Symbol Name", "Device Type", "Instrument Type",  "Position", "Unit Number",    "Channel",
          "Universe",    "DMX Address", "Absolute Address", "Dimmer",   "Circuit Number", "Circuit Name",
          "Purpose",     "Color",       "Gobo 1",           "Gobo 2",   "Accessories",    "Wattage",
          "Weight",      "Focus"}) {
        // The name is wrapped in std::string because comparing two char pointers would compare
        // addresses and not text. Every parameter starts empty except Device Type.
        t.parameters.push_back({name, std::string(name) == "Device Type" ? "Light" : ""});
    }
    return t;
}

SimState::SimState() : new_device_template(DefaultLightingDeviceTemplate()) {}

// ---------------------------------------------------------------- documents

DocumentId SimState::NewDocument(bool with_default_layer) {
    const DocumentId id = next_document_++;
    NoteChange();
    SimDocument& document = documents[id];
    // Must be set before the first NewObject, which copies it into each object; the objects find
    // their name and UUID tables through it.
    document.id = id;
    // The header and the roots come before any layer, since AddLayer appends to layer_root and
    // needs it to exist.
    document.header = NewObject(document, SimKind::Header, 0).id;
    document.layer_root = NewObject(document, SimKind::Root, 0).id;
    document.symbol_root = NewObject(document, SimKind::Root, 0).id;
    document.format_root = NewObject(document, SimKind::Root, 0).id;
    document.classes.push_back({"None", true});
    // Without this layer CreatePluginObject answers kNoObject until AddLayer has made a first one.
    if (with_default_layer) {
        document.active_layer = AddLayer(document, "Design Layer-1", VWSdk::LayerTypes::kDesignLayer).id;
    }
    active_document = id;
    return id;
}

SimDocument& SimState::ActiveDocument() {
    SimDocument* document = FindDocument(active_document);
    if (document == nullptr) throw HostError("No document is open.");
    return *document;
}

SimDocument* SimState::FindDocument(DocumentId id) {
    auto it = documents.find(id);
    return it == documents.end() ? nullptr : &it->second;
}

void SimState::CloseDocument(DocumentId id) {
    SimDocument* document = FindDocument(id);
    if (document == nullptr) return;
    NoteChange();
    // Deleting a root takes its whole tree along. The document entry is erased only afterwards,
    // because Delete looks it up to clean the name and UUID tables.
    for (uint64_t root :
         {document->layer_root, document->symbol_root, document->format_root, document->header}) {
        Delete(root);
    }
    documents.erase(id);
    // Ids grow with each new document, so the highest one left is the document created most
    // recently; 0 stands for none.
    if (active_document == id) active_document = documents.empty() ? 0 : documents.rbegin()->first;
}

// ------------------------------------------------------------------ objects

SimObject* SimState::Find(uint64_t id) {
    if (id == 0) return nullptr;
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
}

SimObject& SimState::Require(ObjectHandle handle) {
    SimObject* object = Find(handle);
    if (object == nullptr) throw HostError("The object does not exist.");
    return *object;
}

// Ids come from a running counter, so the id of a deleted object is not handed out again. Headers,
// roots and records pass 0 as container and stay outside the member lists.
SimObject& SimState::NewObject(SimDocument& document, SimKind kind, uint64_t container) {
    const uint64_t id = next_id_++;
    NoteChange();
    SimObject& object = objects[id];
    object.id = id;
    object.document = document.id;
    object.kind = kind;
    if (container != 0) AppendTo(container, object);
    return object;
}

// Expects an object that is in no list, since its links are overwritten without unlinking it. With
// members 5 and 7, appending 9 sets prev of 9 to 7, next of 7 to 9 and last of the container to 9.
void SimState::AppendTo(uint64_t container, SimObject& object) {
    SimObject& c = objects.at(container);
    NoteChange();
    object.parent = container;
    object.next = 0;
    object.prev = c.last;
    if (c.last != 0) {
        objects.at(c.last).next = object.id;
    } else {
        c.first = object.id;
    }
    c.last = object.id;
}

// At either end of the list the container's first or last takes the place of the missing
// neighbour. From 5, 7, 9, removing 7 links 5 with 9, while removing 5 sets first to 7 and prev of
// 7 to 0.
void SimState::Unlink(SimObject& object) {
    if (object.parent == 0) return;
    NoteChange();
    SimObject& c = objects.at(object.parent);
    if (object.prev != 0) {
        objects.at(object.prev).next = object.next;
    } else {
        c.first = object.next;
    }
    if (object.next != 0) {
        objects.at(object.next).prev = object.prev;
    } else {
        c.last = object.prev;
    }
    // With the parent cleared, a second Unlink returns at once, and the object may be appended
    // elsewhere.
    object.parent = object.prev = object.next = 0;
}

// Deletes the members first, then the attached records, then the object itself. Its own entry is
// erased last, because its name, UUID and document are needed to clean the tables.
void SimState::Delete(uint64_t id) {
    SimObject* found = Find(id);
    if (found == nullptr) return;
    NoteChange();
    // Elements of the object map stay where they are while others are erased.
    SimObject& object = *found;
    while (object.first != 0) Delete(object.first);
    // A copy is needed because each record being deleted erases its id from the very list this
    // loop would otherwise run over.
    const std::vector<uint64_t> records = object.records;
    for (uint64_t record : records) Delete(record);
    if (object.kind == SimKind::Record) {
        // When the owner's own deletion led here, the owner is still found, as it leaves the table
        // only after its records.
        if (SimObject* owner = Find(object.owner)) std::erase(owner->records, id);
    }
    Unlink(object);
    if (SimDocument* document = FindDocument(object.document)) {
        if (!object.uuid.empty()) {
            auto it = document->by_uuid.find(object.uuid);
            if (it != document->by_uuid.end()) {
                // Only this id leaves the list, since other objects may share the UUID; a list
                // that has become empty is dropped, so a key always stands for at least one
                // object.
                std::erase(it->second, id);
                if (it->second.empty()) document->by_uuid.erase(it);
            }
        }
        if (!object.name.empty()) {
            auto it = document->by_name.find(object.name);
            if (it != document->by_name.end() && it->second == id) document->by_name.erase(it);
        }
        // This has to follow Unlink: the first member of the layer root is then a layer that
        // remains, or 0 when none is left, and not the one being deleted.
        if (document->active_layer == id) {
            const SimObject* root = Find(document->layer_root);
            document->active_layer = root != nullptr ? root->first : 0;
        }
    }
    pending_geometry.erase(id);
    objects.erase(id);
}

SimObject& SimState::AddLayer(SimDocument& document, const std::string& name, int16_t layer_type) {
    SimObject& layer = NewObject(document, SimKind::Layer, document.layer_root);
    layer.layer_type = layer_type;
    SetName(layer, name);
    // The first layer of a document becomes active by itself; later ones leave the choice alone.
    if (document.active_layer == 0) document.active_layer = layer.id;
    return layer;
}

SimObject* SimState::FindLayer(SimDocument& document, const std::string& name) {
    auto it = document.by_name.find(name);
    if (it == document.by_name.end()) return nullptr;
    SimObject* object = Find(it->second);
    return object != nullptr && object->kind == SimKind::Layer ? object : nullptr;
}

// Returns the class of that name or adds one at the end. The reference leads into the class list,
// so do not rely on it after another class has been added.
SimClass& SimState::EnsureClass(SimDocument& document, const std::string& name) {
    for (auto& c : document.classes) {
        if (c.name == name) return c;
    }
    NoteChange();
    document.classes.push_back({name, true});
    return document.classes.back();
}

// An existing format is returned with its fields as they are. A name held by another kind throws,
// since a document has a single table for the names of all kinds.
SimObject& SimState::EnsureRecordFormat(SimDocument& document, const std::string& name) {
    auto it = document.by_name.find(name);
    if (it != document.by_name.end()) {
        SimObject& existing = objects.at(it->second);
        if (existing.kind != SimKind::RecordFormat) throw HostError("The name '" + name + "' is taken.");
        return existing;
    }
    SimObject& format = NewObject(document, SimKind::RecordFormat, document.format_root);
    SetName(format, name);
    return format;
}

// Does not look for an existing record of the same format; GetOrAttachRecord does that beforehand.
// The fields are copied, so later writes to the record leave the defaults in the format alone.
SimObject& SimState::AttachRecord(SimObject& object, SimObject& format) {
    SimDocument& document = documents.at(object.document);
    // The id is kept and the object looked up again below, so that storing the record does not
    // depend on the reference surviving the insertion.
    const uint64_t object_id = object.id;
    SimObject& record = NewObject(document, SimKind::Record, 0);
    record.format = format.id;
    record.owner = object_id;
    record.fields = format.fields;
    objects.at(object_id).records.push_back(record.id);
    return record;
}

void SimState::AddFormatField(SimObject& format, const std::string& name, const std::string& default_value) {
    if (name.empty()) throw HostError("A record field needs a name.");
    if (FindField(format.fields, name) != nullptr) {
        throw HostError("The record format already has the field '" + name + "'.");
    }
    NoteChange();
    format.fields.push_back({name, default_value});
    // Records carry their own copy of the field list. Without this loop, reading the new field
    // from a record attached earlier would throw.
    for (auto& [id, object] : objects) {
        if (object.kind == SimKind::Record && object.format == format.id)
            object.fields.push_back({name, default_value});
    }
}

// ----------------------------------------------------------------- identity

std::string SimState::NextUuid() {
    // splitmix64 over a counter: unique, stable from run to run.
    auto mix = [](uint64_t z) {
        z += 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    ++uuid_counter_;
    // Doubling gives each call two inputs that no other call uses: a counter of 1 mixes 2 and 3, a
    // counter of 2 mixes 4 and 5.
    const uint64_t a = mix(uuid_counter_ * 2);
    const uint64_t b = mix(uuid_counter_ * 2 + 1);
    // The text takes 32 hex digits and four dashes, 36 characters, so 40 bytes leave room for the
    // terminator. The fixed 4 and 8 are the version and variant digits of a version 4 UUID.
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-4%03X-8%03X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                  static_cast<unsigned>(b >> 52), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return text;
}

const std::string& SimState::EnsureUuid(SimObject& object) {
    if (object.uuid.empty()) {
        SimDocument& document = documents.at(object.document);
        std::string uuid;
        // A UUID set through SetUuid could equal a generated one, so candidates are drawn until
        // one is unused in this document.
        do {
            uuid = NextUuid();
        } while (document.by_uuid.contains(uuid));
        SetUuid(object, uuid);
    }
    return object.uuid;
}

// Moves the object from the list of its old UUID to that of the new one; an empty uuid only takes
// it out. Duplicates are allowed here, unlike with names.
void SimState::SetUuid(SimObject& object, const std::string& uuid) {
    SimDocument& document = documents.at(object.document);
    if (uuid != object.uuid) NoteChange();
    if (!object.uuid.empty()) {
        auto it = document.by_uuid.find(object.uuid);
        if (it != document.by_uuid.end()) {
            std::erase(it->second, object.id);
            if (it->second.empty()) document.by_uuid.erase(it);
        }
    }
    object.uuid = uuid;
    if (!uuid.empty()) document.by_uuid[uuid].push_back(object.id);
}

void SimState::SetName(SimObject& object, const std::string& name) {
    SimDocument& document = documents.at(object.document);
    if (name == object.name) return;
    // Any number of objects may be unnamed, but a name can be used once per document, whatever the
    // kind. The check precedes all changes, so a throw leaves the object and the table as they
    // were.
    if (!name.empty() && document.by_name.contains(name)) {
        throw HostError("The name '" + name + "' is already used in this drawing.");
    }
    NoteChange();
    if (!object.name.empty()) document.by_name.erase(object.name);
    object.name = name;
    if (!name.empty()) document.by_name[name] = object.id;
}

// ----------------------------------------------------------------- geometry

bool SimState::GeometryNeverGenerated(const SimObject& object) const {
    return faults.geometry_never_generated ||
           faults.geometry_never_generated_for.contains(ObjectHandle{object.id});
}

// Logs each reset, then either generates the geometry on the spot or queues the object. It is
// queued when a delay is set or when a fault holds its geometry back.
void SimState::ResetPluginObject(SimObject& object) {
    resets.push_back(ObjectHandle{object.id});
    NoteChange();
    if (faults.geometry_delay_ticks <= 0 && !GeometryNeverGenerated(object)) {
        GenerateGeometry(object);
        return;
    }
    // The old members go at once, so a waiting object has no members until Tick generates them.
    ClearMembers(object);
    // With no delay but a fault holding the geometry back the count is 0, and the object stays
    // queued; the first Tick after the fault is lifted generates it.
    object.geometry_ticks_left = std::max(faults.geometry_delay_ticks, 0);
    pending_geometry.insert(object.id);
}

void SimState::ClearMembers(SimObject& object) {
    const uint64_t id = object.id;
    // Each Delete unlinks the first member and so moves first on to the next, until it is 0.
    while (SimObject* o = Find(id)) {
        if (o->first == 0) break;
        Delete(o->first);
    }
}

// Replaces the members with exactly one: an instance of the symbol named by the parameter, or the
// default body when that name is empty, unknown or held by something other than a symbol
// definition.
void SimState::GenerateGeometry(SimObject& object) {
    const uint64_t id = object.id;
    ClearMembers(object);
    SimObject& ld = objects.at(id);
    // A count of -1 marks an object that is not waiting for geometry.
    ld.geometry_ticks_left = -1;
    pending_geometry.erase(id);
    SimDocument& document = documents.at(ld.document);
    const SimField* symbol_field = FindField(ld.parameters, kSymbolNameParameter);
    // Trimming lets a value such as " Spot " find the definition named Spot; a missing parameter
    // counts as an empty name.
    const std::string symbol_name = symbol_field != nullptr ? TrimSpaces(symbol_field->value) : std::string{};
    SimObject* definition = nullptr;
    if (!symbol_name.empty()) {
        auto it = document.by_name.find(symbol_name);
        if (it != document.by_name.end()) definition = Find(it->second);
        if (definition != nullptr && definition->kind != SimKind::SymbolDefinition) definition = nullptr;
    }
    if (definition != nullptr) {
        const uint64_t definition_id = definition->id;
        // No placement is set on the instance. The position of the device reaches it through
        // ContainerMatrix, which applies the matrices of the containers.
        SimObject& instance = NewObject(document, SimKind::SymbolInstance, id);
        instance.symbol = definition_id;
    } else {
        SimObject& body = NewObject(document, SimKind::Rectangle, id);
        body.cube = kDefaultBody;
    }
}

void SimState::Tick() {
    // Works on a copy of the ids, because GenerateGeometry erases from pending_geometry while the
    // loop runs.
    const std::vector<uint64_t> pending(pending_geometry.begin(), pending_geometry.end());
    for (uint64_t id : pending) {
        SimObject* object = Find(id);
        if (object == nullptr) {
            pending_geometry.erase(id);
            continue;
        }
        // The count is lowered before it is tested, so a delay of 2 generates on the second tick:
        // 2 becomes 1, then 1 becomes 0.
        if (object->geometry_ticks_left > 0) --object->geometry_ticks_left;
        if (object->geometry_ticks_left <= 0 && !GeometryNeverGenerated(*object)) GenerateGeometry(*object);
    }
}

// Walks outwards from the parent and puts each placement in front of what was gathered so far: for
// an object in A, itself inside B, the result is B composed with A. Layers and groups add nothing,
// and the object's own matrix is left to the caller.
TransformMatrix SimState::ContainerMatrix(const SimObject& object) {
    TransformMatrix m;
    int depth = 0;
    for (SimObject* p = Find(object.parent); p != nullptr && depth < kMaxGeometryDepth;
         p = Find(p->parent), ++depth) {
        if (p->kind == SimKind::PluginObject || p->kind == SimKind::SymbolInstance)
            m = ComposeMatrices(p->matrix, m);
    }
    return m;
}

// Computes the extent from the members on each call and stores nothing, so it follows every change
// of placement or content. The depth grows with each level of members or symbol definitions.
BoundingCube SimState::CubeOf(const SimObject& object, int depth) {
    if (depth > kMaxGeometryDepth) return {};
    switch (object.kind) {
        case SimKind::Rectangle:
        case SimKind::Locus:
            // The stored cube is in the coordinates of the container, so the placements above it
            // still have to be applied.
            return TransformCube(object.cube, ContainerMatrix(object));
        case SimKind::SymbolInstance: {
            const TransformMatrix placed = ComposeMatrices(ContainerMatrix(object), object.matrix);
            SimObject* definition = Find(object.symbol);
            // An instance whose definition is missing or empty has no size but keeps its position,
            // so both corners are its offset.
            if (definition == nullptr || definition->first == 0) return {placed.offset, placed.offset};
            // The definition's cube is worked out in the symbol's own coordinates, and the
            // placement of this instance is applied once, here.
            return TransformCube(CubeOf(*definition, depth + 1), placed);
        }
        case SimKind::PluginObject:
        case SimKind::Group:
        case SimKind::SymbolDefinition: {
            bool any = false;
            BoundingCube cube;
            for (uint64_t id = object.first; id != 0;) {
                const SimObject& member = objects.at(id);
                const BoundingCube member_cube = CubeOf(member, depth + 1);
                // The first cube is taken as it is; uniting it with the default cube would pull
                // the points of that cube into the result.
                cube = any ? UniteCubes(cube, member_cube) : member_cube;
                any = true;
                id = member.next;
            }
            if (any) return cube;
            // A plug-in object without members, for instance one that is waiting for its geometry,
            // still answers where it stands. An empty group or definition answers a default cube.
            if (object.kind == SimKind::PluginObject) {
                const TransformMatrix placed = ComposeMatrices(ContainerMatrix(object), object.matrix);
                return {placed.offset, placed.offset};
            }
            return {};
        }
        default:
            return {};
    }
}

// ------------------------------------------------------------------- fields

const FieldFault* SimState::MatchFault(const SimObject& owner, const std::string& name, FieldStore store,
                                       std::initializer_list<FieldFaultKind> kinds) const {
    // The first fault that passes all the tests wins, so their order matters. An empty field or an
    // unset object acts as a wildcard: a fault for Channel without an object hits Channel on every
    // object.
    for (const auto& fault : faults.field_faults) {
        bool kind_matches = false;
        for (FieldFaultKind kind : kinds) kind_matches = kind_matches || fault.kind == kind;
        if (!kind_matches || !MatchesStore(fault.store, store)) continue;
        if (!fault.field.empty() && fault.field != name) continue;
        if (fault.object && fault.object.Value() != owner.id) continue;
        return &fault;
    }
    return nullptr;
}

std::string SimState::ReadField(const SimObject& owner, const SimFields& fields, const std::string& name,
                                FieldStore store) {
    const SimField* field = FindField(fields, name);
    if (field == nullptr) throw HostError("The object has no field '" + name + "'.");
    if (MatchFault(owner, name, store, {FieldFaultKind::ThrowOnRead}) != nullptr) {
        throw HostError("Simulated failure reading '" + name + "'.");
    }
    return field->value;
}

// The field is looked up before the faults, so an unknown name is reported as missing even when a
// fault would match it.
SimField& SimState::CheckedWriteTarget(const SimObject& owner, SimFields& fields, const std::string& name,
                                       FieldStore store) {
    SimField* field = FindField(fields, name);
    if (field == nullptr) throw HostError("The object has no field '" + name + "'.");
    if (MatchFault(owner, name, store, {FieldFaultKind::ThrowOnWrite}) != nullptr) {
        throw HostError("Simulated failure writing '" + name + "'.");
    }
    return *field;
}

void SimState::StoreWrite(const SimObject& owner, SimField& field, const std::string& value,
                          FieldStore store) {
    const FieldFault* fault =
        MatchFault(owner, field.name, store, {FieldFaultKind::IgnoreWrite, FieldFaultKind::StoreOtherValue});
    // Chooses what really gets stored: the given value, the fault's own value, or the old one for
    // an ignored write. Neither fault raises an error, so the caller sees the difference only by
    // reading back.
    const std::string& stored = fault == nullptr                                 ? value
                                : fault->kind == FieldFaultKind::StoreOtherValue ? fault->stored_value
                                                                                 : field.value;
    if (stored != field.value) {
        NoteChange();
        field.value = stored;
    }
    // This runs even when the value stayed the same, so a counterpart that differs is still
    // brought in line.
    if (store == FieldStore::Parameter || store == FieldStore::DeviceData)
        KeepDeviceFieldInStep(owner.id, field, store);
}

// A device holds fields of the same name both as parameters and as device data. Writing 12 to the
// parameter Channel also sets Channel in the device data to 12, and the reverse holds too. A field
// that the other list lacks is not added. The value is set directly and not through StoreWrite,
// which would consult the faults again and call back here.
void SimState::KeepDeviceFieldInStep(uint64_t object_id, const SimField& stored, FieldStore store) {
    SimObject* object = Find(object_id);
    if (object == nullptr || object->kind != SimKind::PluginObject || !object->device_data) return;
    SimFields& other = store == FieldStore::Parameter ? *object->device_data : object->parameters;
    if (SimField* twin = FindField(other, stored.name);
        twin != nullptr && twin != &stored && twin->value != stored.value) {
        NoteChange();
        twin->value = stored.value;
    }
}

void SimState::WriteField(const SimObject& owner, SimFields& fields, const std::string& name,
                          const std::string& value, FieldStore store) {
    // CheckedWriteTarget finishes before StoreWrite begins, so a missing field or a fault that
    // throws leaves the old value in place.
    StoreWrite(owner, CheckedWriteTarget(owner, fields, name, store), value, store);
}

// ----------------------------------------------------------------- settings

void SimState::LoadSettingsFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // Tested before the error code, because a missing file may set that as well and must not be
    // treated as unreadable.
    if (status.type() == std::filesystem::file_type::not_found) {
        // No file yet: no settings; the first change creates it.
        settings.clear();
        settings_path = path;
        NoteChange();
        return;
    }
    // A file that is there but cannot be read is never taken for an empty
    // one: the next change would overwrite it.
    if (error) throw HostError("The settings file " + path + " cannot be read: " + error.message() + ".");
    if (!std::filesystem::is_regular_file(status))
        throw HostError("The settings file " + path + " is not a file.");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError("The settings file " + path + " cannot be read.");
    std::ostringstream text;
    text << in.rdbuf();
    // The false turns off parse exceptions; malformed text gives a discarded value, which is
    // checked next.
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        throw HostError("The settings file " + path + " is not valid JSON.");
    }
    // The settings are gathered here and moved over at the end, so a throw before that leaves the
    // present settings and path untouched.
    std::map<std::string, std::map<std::string, std::string>> loaded;
    const auto categories = document.find("settings");
    if (categories != document.end() && categories->is_object()) {
        for (const auto& [category, values] : categories->items()) {
            // Categories that are not objects and values that are not strings are skipped without
            // an error.
            if (!values.is_object()) continue;
            for (const auto& [name, value] : values.items()) {
                if (value.is_string()) loaded[category][name] = value.get<std::string>();
            }
        }
    }
    settings = std::move(loaded);
    settings_path = path;
    NoteChange();
}

void SimState::SaveSettingsFile() const {
    // Without a path the settings live in memory only, and saving does nothing.
    if (settings_path.empty()) return;
    nlohmann::json document = {
        {"format", "rgsync-sim-settings"}, {"version", 1}, {"settings", nlohmann::json::object()}};
    for (const auto& [category, values] : settings) {
        for (const auto& [name, value] : values) document["settings"][category][name] = value;
    }
    std::string text;
    // The library throws when a string is not valid UTF-8. The whole text is built before the file
    // is replaced, so a failure here leaves the file as it was.
    try {
        text = document.dump(2);
    } catch (const nlohmann::json::exception&) {
        throw HostError("A saved setting is not valid UTF-8 text.");
    }
    ReplaceFileContents(settings_path, text, "The settings file");
}

}  // namespace VWSim
