#pragma once

// The whole state of one simulated Vectorworks application: its documents and
// objects, saved settings, fault switches, and what the plug-in showed (message
// bar, dialogs, notifications). The services of sim_services.h and the
// components read and change it. Internal to the simulation; tests use
// SimVectorworks.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdk/interface_service.h"
#include "sim/sim_faults.h"
#include "sim/sim_model.h"
#include "sim/sim_types.h"

namespace VWSim {

struct OpenDialog {
    DialogRecord record;
    std::map<int32_t, std::string> texts;  // current text of each item
    std::vector<int32_t> edit_items;       // edit fields in the order they were added
};

class SimState {
public:
    SimState();

    // Documents.
    DocumentId NewDocument(bool with_default_layer);
    SimDocument& ActiveDocument();  // raises HostError when no document is open
    SimDocument* FindDocument(DocumentId id);
    void CloseDocument(DocumentId id);

    // Objects. Find answers nullptr for no object or a deleted one; Require
    // raises HostError instead.
    SimObject* Find(uint64_t id);
    SimObject* Find(VWSdk::ObjectHandle handle) { return Find(handle.Value()); }
    SimObject& Require(VWSdk::ObjectHandle handle);
    SimObject& NewObject(SimDocument& document, SimKind kind, uint64_t container);
    void Unlink(SimObject& object);
    void AppendTo(uint64_t container, SimObject& object);
    void Delete(uint64_t id);
    template <class F>
    void ForEachMember(uint64_t container, F&& visit) {
        SimObject* c = Find(container);
        for (uint64_t id = c != nullptr ? c->first : 0; id != 0;) {
            SimObject* member = Find(id);
            if (member == nullptr) break;
            const uint64_t next = member->next;
            visit(*member);
            id = next;
        }
    }

    // Structure edits that keep the object itself (its handle, UUID and
    // records), as the application does: see sim_structure.cpp.
    // Puts `object` among `container`'s members just after `behind` (0: as
    // the first, drawn behind the others).
    void InsertAfter(uint64_t container, SimObject& object, uint64_t behind);
    // Moves `object` into a layer or group, in front of its members.
    void MoveInto(SimObject& object, uint64_t container);
    // Containers above a member of `container` (1: a layer's own member).
    int NestingDepth(uint64_t container);
    // Levels of groups inside `object` (0: none).
    int GroupHeight(const SimObject& object, int depth = 0);
    // A copy of `source` and everything in it at the front of `container`;
    // the copy keeps the UUID when `keep_uuid`, else gets its own when first
    // asked. Names are unique and so are not copied.
    SimObject& CopyObject(const SimObject& source, uint64_t container, bool keep_uuid);
    // Removes an object the way the user's Delete does: it can come back
    // with UndoDeletion (the last deletion of the active document first),
    // which answers the object restored.
    void DeleteUndoably(uint64_t id);
    SimObject& UndoDeletion();

    SimObject& AddLayer(SimDocument& document, const std::string& name, int16_t layer_type);
    SimObject* FindLayer(SimDocument& document, const std::string& name);
    SimClass& EnsureClass(SimDocument& document, const std::string& name);
    SimObject& EnsureRecordFormat(SimDocument& document, const std::string& name);
    SimObject& AttachRecord(SimObject& object, SimObject& format);
    // Adds a text field to a format; records of the format gain it with its default.
    void AddFormatField(SimObject& format, const std::string& name, const std::string& default_value);

    // Identity.
    const std::string& EnsureUuid(SimObject& object);
    void SetUuid(SimObject& object, const std::string& uuid);  // duplicates allowed
    void SetName(SimObject& object, const std::string& name);  // raises HostError when taken

    // Geometry of plug-in objects.
    void ResetPluginObject(SimObject& object);
    void GenerateGeometry(SimObject& object);
    void ClearMembers(SimObject& object);
    void Tick();
    VWSdk::BoundingCube CubeOf(const SimObject& object, int depth = 0);
    VWSdk::TransformMatrix ContainerMatrix(const SimObject& object);
    bool GeometryNeverGenerated(const SimObject& object) const;

    // Field access with the field faults applied.
    std::string ReadField(const SimObject& owner, const SimFields& fields, const std::string& name,
                          FieldStore store);
    void WriteField(const SimObject& owner, SimFields& fields, const std::string& name,
                    const std::string& value, FieldStore store);
    // The two halves of a write: the checks that may raise, and the storing.
    SimField& CheckedWriteTarget(const SimObject& owner, SimFields& fields, const std::string& name,
                                 FieldStore store);
    void StoreWrite(const SimObject& owner, SimField& field, const std::string& value, FieldStore store);
    // A plug-in object's parameter and its Lighting Device data field of the
    // same name are one value to the host: what a write stored in one store
    // (`store`) shows in the other too.
    void KeepDeviceFieldInStep(uint64_t object_id, const SimField& stored, FieldStore store);

    // Saved settings, written through to the settings file when one is set.
    void LoadSettingsFile(const std::string& path);
    void SaveSettingsFile() const;

    std::map<DocumentId, SimDocument> documents;
    DocumentId active_document = 0;
    std::unordered_map<uint64_t, SimObject> objects;
    std::unordered_set<uint64_t> pending_geometry;

    SimFaults faults;
    LightingDeviceTemplate new_device_template;

    std::map<std::string, std::map<std::string, std::string>> settings;
    std::string settings_path;

    std::string message_bar;
    std::vector<std::string> message_history;
    std::map<VWSdk::DialogId, OpenDialog> open_dialogs;
    VWSdk::DialogId next_dialog = 1;
    std::vector<DialogRecord> dialog_history;
    std::deque<DialogAnswer> dialog_answers;
    std::vector<VWSdk::ObjectHandle> change_notifications;
    std::vector<VWSdk::ObjectHandle> resets;
    std::vector<VWSdk::ObjectHandle> redraws;
    std::vector<std::string> preparation_calls;
    int64_t live_component_references = 0;

    // Grows with every change to what an onlooker can see of the application:
    // the documents (which one is open and active, their objects, names,
    // UUIDs, classes, layers, records, fields, placements, geometry, data
    // blocks), the saved settings, the message bar and the dialogs run. There
    // is no single point every change passes through, so each writer bumps
    // it: the SimState primitives below (objects created, moved, deleted,
    // named, given a UUID; fields stored; classes and record fields added),
    // the services' and components' write methods for what they change
    // directly (settings, data blocks, object variables, placements, the
    // active layer, the message bar, a dialog closing) and SimVectorworks for
    // documents and what tests build. A write that stores what was already
    // there need not bump it. Faults, scripted answers and the call records
    // (resets, redraws, notifications) are not part of what it covers.
    // Reading never changes it, so an unchanged count means nothing changed.
    uint64_t change_count = 0;
    void NoteChange() { ++change_count; }

private:
    void Unregister(SimDocument& document, const SimObject& object);
    void Register(SimDocument& document, SimObject& object);
    const FieldFault* MatchFault(const SimObject& owner, const std::string& name, FieldStore store,
                                 std::initializer_list<FieldFaultKind> kinds) const;
    std::string NextUuid();

    uint64_t next_id_ = 1;
    uint64_t uuid_counter_ = 0;
    DocumentId next_document_ = 1;
};

LightingDeviceTemplate DefaultLightingDeviceTemplate();

}  // namespace VWSim
