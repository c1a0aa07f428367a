/*
 * Answers questions about drawing objects and carries out changes to them on the object table of
 * the shared state. A handle carries an object id that is looked up afresh on each call, so a
 * handle to a deleted object simply finds nothing. Searches by criteria, UUID or name and the
 * creation of objects work on the active document, whereas calls that take a handle reach objects
 * of any open document. Faults configured in the state are consulted on the way and can make a
 * call throw, answer nothing or quietly have no effect.
 */
#include <cctype>

#include "sim/sim_geometry.h"
#include "sim/sim_services.h"

namespace VWSim {

using VWSdk::HostError;
using VWSdk::kNoObject;
using VWSdk::ObjectHandle;
using VWSdk::ObjectVariable;

namespace {

// Turns a lookup result back into a handle, so that a link of 0, for which Find gives null, comes
// out as kNoObject at the end of a member list.
ObjectHandle HandleOf(const SimObject* object) {
    return object != nullptr ? ObjectHandle{object->id} : kNoObject;
}

// The plug-in object name of a criteria text of the form ((PON='name')); the
// simulation understands no other criteria.
std::string PluginNameOfCriteria(const std::string& criteria) {
    // Dropping the parentheses first makes their nesting irrelevant: ((PON='Lamp')) becomes
    // PON='Lamp', which is split at the equals sign into PON and 'Lamp'.
    std::string text;
    for (char c : criteria) {
        if (c != '(' && c != ')') text += c;
    }
    const auto equals = text.find('=');
    // The casts to unsigned char are needed because isspace is undefined for negative values,
    // which bytes of UTF-8 text can be where char is signed.
    auto trim = [](std::string s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.erase(s.begin());
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.pop_back();
        return s;
    };
    if (equals != std::string::npos && trim(text.substr(0, equals)) == "PON") {
        const std::string value = trim(text.substr(equals + 1));
        // The length check keeps a single quote character from counting as both the opening and
        // the closing quote.
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            return value.substr(1, value.size() - 2);
    }
    throw HostError("The simulated Vectorworks does not understand the criteria " + criteria + ".");
}

VWSdk::ObjectType TypeOf(SimKind kind) {
    namespace T = VWSdk::ObjectTypes;
    // Without a default label a compiler can warn when a new SimKind has no case here; the return
    // after the switch covers values outside the enum.
    switch (kind) {
        case SimKind::Header:
            return T::kDrawingHeader;
        case SimKind::Layer:
            return T::kLayer;
        case SimKind::Group:
            return T::kGroup;
        case SimKind::PluginObject:
            return T::kPluginObject;
        case SimKind::SymbolInstance:
            return T::kSymbolInstance;
        case SimKind::SymbolDefinition:
            return T::kSymbolDefinition;
        case SimKind::Rectangle:
            return T::kRectangle;
        case SimKind::Locus:
            return T::kLocus;
        case SimKind::RecordFormat:
            return T::kRecordFormat;
        case SimKind::Record:
            return T::kRecord;
        // A root is only the head of a member list, so it shows no type to callers, just as
        // GetParent never hands one out.
        case SimKind::Root:
            return T::kNone;
    }
    return T::kNone;
}

// Kinds whose members FirstMember will show. A symbol instance is not one of them: its content is
// reached through GetSymbolDefinition.
bool IsContainer(SimKind kind) {
    return kind == SimKind::Layer || kind == SimKind::Group || kind == SimKind::PluginObject ||
           kind == SimKind::SymbolDefinition;
}

// Kinds whose matrix counts as their own placement. GetEntityMatrix answers a default matrix for
// the others and SetEntityMatrix refuses them.
bool IsPlaced(SimKind kind) {
    return kind == SimKind::PluginObject || kind == SimKind::SymbolInstance;
}

}  // namespace

SimObject* SimObjectService::FindInActive(ObjectHandle handle) {
    SimObject* object = state_.Find(handle);
    return object != nullptr && object->document == state_.active_document ? object : nullptr;
}

// Goes through the layers in list order and descends into groups only, so plug-in objects inside
// symbol definitions or inside other plug-in objects are not reported.
void SimObjectService::ForEachObjectMatching(const std::string& criteria,
                                             const VWSdk::ObjectVisitor& visitor) {
    const std::string plugin_name = PluginNameOfCriteria(criteria);
    SimDocument& document = state_.ActiveDocument();
    // The matches are collected first, so that the visitor may change the drawing.
    std::vector<uint64_t> matches;
    // A lambda cannot name itself in its own body, so it is passed to itself as an argument; the
    // explicit void return type is what lets it be called before its body is complete.
    auto collect = [&](auto& self, uint64_t container) -> void {
        state_.ForEachMember(container, [&](SimObject& member) {
            if (member.kind == SimKind::PluginObject && member.plugin_name == plugin_name) {
                matches.push_back(member.id);
            } else if (member.kind == SimKind::Group) {
                self(self, member.id);
            }
        });
    };
    state_.ForEachMember(document.layer_root, [&](SimObject& layer) { collect(collect, layer.id); });
    for (uint64_t id : matches) {
        // An earlier visit may have deleted a later match, so each id is looked up again before
        // its turn.
        if (state_.Find(id) != nullptr) visitor(ObjectHandle{id});
    }
}

// Not a pure read: an object that has no UUID yet is given one here. A missing object returns
// before the counted failure, so it does not use one up.
std::optional<std::string> SimObjectService::GetObjectUuid(ObjectHandle handle) {
    SimObject* object = state_.Find(handle);
    if (object == nullptr) return std::nullopt;
    if (state_.faults.uuid_read_failures > 0) {
        --state_.faults.uuid_read_failures;
        throw HostError("Simulated failure reading a UUID.");
    }
    VWSim::UuidFault fault = state_.faults.uuid_queries;
    // A fault set for this very handle replaces the general one, so a single object can fail while
    // the others answer, or the other way round.
    if (auto it = state_.faults.uuid_query_of.find(handle); it != state_.faults.uuid_query_of.end()) {
        fault = it->second;
    }
    if (fault == UuidFault::Fails) return std::nullopt;
    if (fault == UuidFault::AnswersEmpty) return std::string{};
    return state_.EnsureUuid(*object);
}

ObjectHandle SimObjectService::FindObjectByUuid(const std::string& uuid) {
    SimDocument& document = state_.ActiveDocument();
    auto it = document.by_uuid.find(uuid);
    if (it == document.by_uuid.end() || it->second.empty()) return kNoObject;
    // A UUID may be shared by several objects; the one registered for it earliest is answered.
    return ObjectHandle{it->second.front()};
}

VWSdk::ObjectType SimObjectService::GetObjectType(ObjectHandle handle) {
    SimObject* object = state_.Find(handle);
    return object != nullptr ? TypeOf(object->kind) : VWSdk::ObjectTypes::kNone;
}

std::string SimObjectService::GetPluginObjectName(ObjectHandle handle) {
    SimObject* object = state_.Find(handle);
    return object != nullptr && object->kind == SimKind::PluginObject ? object->plugin_name : std::string{};
}

ObjectHandle SimObjectService::FirstMember(ObjectHandle container) {
    SimObject* object = state_.Find(container);
    if (object == nullptr || !IsContainer(object->kind)) return kNoObject;
    return HandleOf(state_.Find(object->first));
}

ObjectHandle SimObjectService::NextObject(ObjectHandle handle) {
    SimObject* object = state_.Find(handle);
    return object != nullptr ? HandleOf(state_.Find(object->next)) : kNoObject;
}

// A record stands in no member list, so its owner is answered in place of a parent. Roots are
// hidden, so a walk upwards from an object in a layer ends at that layer.
ObjectHandle SimObjectService::GetParent(ObjectHandle handle) {
    SimObject* object = state_.Find(handle);
    if (object == nullptr) return kNoObject;
    if (object->kind == SimKind::Record) return HandleOf(state_.Find(object->owner));
    SimObject* parent = state_.Find(object->parent);
    return parent != nullptr && parent->kind != SimKind::Root ? HandleOf(parent) : kNoObject;
}

std::string SimObjectService::GetObjectName(ObjectHandle handle) {
    SimObject* object = state_.Find(handle);
    return object != nullptr ? object->name : std::string{};
}

// One name table serves layers, record formats and symbol definitions alike, so the caller has to
// check the kind of what is found.
ObjectHandle SimObjectService::FindNamedObject(const std::string& name) {
    SimDocument& document = state_.ActiveDocument();
    auto it = document.by_name.find(name);
    return it != document.by_name.end() ? ObjectHandle{it->second} : kNoObject;
}

ObjectHandle SimObjectService::GetSymbolDefinition(ObjectHandle instance) {
    SimObject* object = state_.Find(instance);
    if (object == nullptr || object->kind != SimKind::SymbolInstance) return kNoObject;
    return HandleOf(state_.Find(object->symbol));
}

ObjectVariable SimObjectService::GetObjectVariable(ObjectHandle handle, int16_t selector) {
    SimObject* object = state_.Find(handle);
    if (object == nullptr) return std::monostate{};
    // The layer type lives in a field of its own and not in the variables map, so it has to be
    // answered before the map is searched.
    if (object->kind == SimKind::Layer && selector == VWSdk::ObjectVariables::kLayerType) {
        if (state_.faults.layer_type_unreadable) return std::monostate{};
        return object->layer_type;
    }
    auto it = object->variables.find(selector);
    return it != object->variables.end() ? it->second : ObjectVariable{};
}

bool SimObjectService::SetObjectVariable(ObjectHandle handle, int16_t selector, const ObjectVariable& value) {
    SimObject* object = state_.Find(handle);
    if (object == nullptr || std::holds_alternative<std::monostate>(value)) return false;
    if (object->kind == SimKind::Layer && selector == VWSdk::ObjectVariables::kLayerType) {
        // The layer type is taken as int16_t and in no other form; false tells the caller that
        // nothing was stored.
        if (!std::holds_alternative<int16_t>(value)) return false;
        if (object->layer_type != std::get<int16_t>(value)) state_.NoteChange();
        object->layer_type = std::get<int16_t>(value);
        return true;
    }
    // The index operator adds a default entry for a selector not used before, and the value is
    // compared with that. Writing an equal value again does not reach NoteChange.
    ObjectVariable& stored = object->variables[selector];
    if (stored != value) state_.NoteChange();
    stored = value;
    return true;
}

VWSdk::TransformMatrix SimObjectService::GetEntityMatrix(ObjectHandle handle) {
    SimObject& object = state_.Require(handle);
    // The object is required before the fault is counted, so a call for a missing object leaves
    // the number of pending failures as it was.
    if (state_.faults.placement_read_failures > 0) {
        --state_.faults.placement_read_failures;
        throw HostError("Simulated failure reading the placement.");
    }
    return IsPlaced(object.kind) ? object.matrix : VWSdk::TransformMatrix{};
}

void SimObjectService::SetEntityMatrix(ObjectHandle handle, const VWSdk::TransformMatrix& matrix) {
    SimObject& object = state_.Require(handle);
    if (!IsPlaced(object.kind)) throw HostError("The object has no placement of its own.");
    // An ignored write returns just like a successful one; the caller can notice it only by
    // reading the matrix back.
    if (state_.faults.placement_writes_ignored || state_.faults.placement_writes_ignored_for.contains(handle))
        return;
    object.matrix = matrix;
    // The rotation is stored beside the matrix and has to be derived again on each write, or the
    // two would disagree.
    object.rotation = RotationOfMatrix(matrix);
    state_.NoteChange();
}

VWSdk::BoundingCube SimObjectService::GetBoundingCube(ObjectHandle handle) {
    return state_.CubeOf(state_.Require(handle));
}

// Creates nothing and only logs the call: the name Lamp with option 2 is recorded as Lamp:2.
// CreatePluginObject does not check that it was called.
bool SimObjectService::PrepareObjectCreation(const std::string& plugin_name, int32_t option) {
    state_.preparation_calls.push_back(plugin_name + ":" + std::to_string(option));
    return true;
}

// Appends the object to the active layer without generating geometry; that takes a call of
// ResetObject. A missing document is answered with kNoObject, because FindDocument is used here
// and not ActiveDocument, which throws.
ObjectHandle SimObjectService::CreatePluginObject(const std::string& plugin_name, VWSdk::Point2 origin,
                                                  double rotation_degrees, bool /*option_a*/,
                                                  bool /*option_b*/) {
    if (state_.faults.object_creation_fails || plugin_name.empty()) return kNoObject;
    SimDocument* document = state_.FindDocument(state_.active_document);
    if (document == nullptr || state_.Find(document->active_layer) == nullptr) return kNoObject;
    SimObject& object = state_.NewObject(*document, SimKind::PluginObject, document->active_layer);
    object.plugin_name = plugin_name;
    object.matrix = PlacementMatrix(origin.x, origin.y, 0.0, rotation_degrees);
    object.rotation = rotation_degrees;
    // Only a lighting device receives parameters and device data from the template; changing the
    // template later affects new devices, not this one.
    if (plugin_name == VWSdk::kLightingDevicePluginName) {
        object.parameters = state_.new_device_template.parameters;
        object.device_data = state_.new_device_template.device_data;
    }
    return ObjectHandle{object.id};
}

void SimObjectService::ResetObject(ObjectHandle handle) {
    SimObject& object = state_.Require(handle);
    // Other kinds have nothing to regenerate and are left as they are, while a missing object
    // throws.
    if (object.kind == SimKind::PluginObject) state_.ResetPluginObject(object);
}

void SimObjectService::DeleteObject(ObjectHandle handle) {
    SimObject& object = state_.Require(handle);
    // The document keeps the ids of its header and roots and relies on them while it is open.
    // CloseDocument removes them by calling SimState::Delete directly.
    if (object.kind == SimKind::Root || object.kind == SimKind::Header) {
        throw HostError("The object cannot be deleted.");
    }
    state_.Delete(object.id);
}

// Logs the request without checking that the object exists.
void SimObjectService::RedrawObject(ObjectHandle handle) {
    state_.redraws.push_back(handle);
}

}  // namespace VWSim
