/*
 * Runs a simulated host in memory, with one shared SimState behind it. The six services are built
 * over that state, and the methods here read or change it directly, so a plug-in working through
 * the services and a test working through these methods see the same documents. Objects travel as
 * handles that wrap an id and are looked up again on each call. Opening a drawing parses JSON text
 * into a new document, and saving writes the active one back as JSON text. Methods that are given
 * a container work in the document that owns it, not necessarily the active one.
 */
#include "sim/sim_vectorworks.h"

#include <fstream>
#include <sstream>

#include "sim/sim_components.h"
#include "sim/sim_files.h"
#include "sim/sim_geometry.h"
#include "sim/sim_services.h"

namespace VWSim {

using VWSdk::HostError;
using VWSdk::ObjectHandle;

// The services take *state_, so state_ must be constructed first. That order comes from the member
// declarations in the class, not from this list, so state_ has to stay declared ahead of the
// services. Destruction runs the other way round, and the services go before this object's share
// of the state.
SimVectorworks::SimVectorworks()
    : state_(std::make_shared<SimState>()),
      settings_(std::make_unique<SimSettingsService>(*state_)),
      document_(std::make_unique<SimDocumentService>(*state_)),
      interface_(std::make_unique<SimInterfaceService>(*state_)),
      objects_(std::make_unique<SimObjectService>(*state_)),
      records_(std::make_unique<SimRecordService>(*state_)),
      layers_(std::make_unique<SimLayerService>(*state_)) {
    state_->NewDocument(true);
}

// Defaulted here and not in the class because the header only forward-declares the services, and
// unique_ptr needs their complete types to delete them.
SimVectorworks::~SimVectorworks() = default;

VWSdk::ISettingsService& SimVectorworks::Settings() {
    return *settings_;
}
VWSdk::IDocumentService& SimVectorworks::Document() {
    return *document_;
}
VWSdk::IInterfaceService& SimVectorworks::Interface() {
    return *interface_;
}
VWSdk::IObjectService& SimVectorworks::Objects() {
    return *objects_;
}
VWSdk::IRecordService& SimVectorworks::Records() {
    return *records_;
}
VWSdk::ILayerService& SimVectorworks::Layers() {
    return *layers_;
}

// Hands over the shared pointer itself, where the services get a plain reference, so that a
// component can share ownership of the state.
VWSdk::IComponent* SimVectorworks::QueryComponent(const VWSdk::InterfaceId& id) {
    return CreateSimComponent(state_, id);
}

// ---------------------------------------------------------------- documents

DocumentId SimVectorworks::NewDocument(bool with_default_layer) {
    return state_->NewDocument(with_default_layer);
}

// Reads the bytes unaltered in binary mode and leaves the parsing to OpenDrawingText. An empty
// file gives an empty string, which is not valid JSON, so it ends as a DrawingFileError as well.
DocumentId SimVectorworks::OpenDrawing(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DrawingFileError(path + ": the file cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return OpenDrawingText(text.str(), path);
    } catch (const DrawingFileError& e) {
        // Puts the path in front of the inner message, as in "a.json: drawing: not valid JSON".
        // Exceptions of other types pass through unchanged.
        throw DrawingFileError(path + ": " + e.what());
    }
}

DocumentId SimVectorworks::OpenDrawingText(const std::string& json_text, const std::string& path) {
    // The last argument turns parse exceptions off, so a syntax error comes back as a discarded
    // value. It is tested before a document is created, which means malformed text leaves the
    // state untouched.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(json_text, nullptr, false);
    if (json.is_discarded()) throw DrawingFileError("drawing: not valid JSON");
    // Remembered now because NewDocument makes the new document the active one.
    const DocumentId previous = state_->active_document;
    const DocumentId id = state_->NewDocument(false);
    // Reading fills the document in place, so an exception can leave it half built. The path is
    // set only once the whole drawing has been read.
    try {
        SimDocument& document = state_->documents.at(id);
        ReadDrawing(*state_, document, json);
        document.path = path;
    } catch (...) {
        // Whatever was thrown, the partial document is dropped and the caller gets the exception.
        // The previous document is made active after the close, so it ends up active whatever
        // closing does to that field.
        state_->CloseDocument(id);
        state_->active_document = previous;
        throw;
    }
    return id;
}

// DocumentPath is also empty when there is no active document, so that case raises the same error
// as an untitled one.
void SimVectorworks::SaveDocument() {
    const std::string path = DocumentPath();
    if (path.empty()) throw HostError("The document is untitled; save it with SaveDocumentAs.");
    SaveDocumentAs(path);
}

// The text is produced before the file is touched, so a drawing that cannot be serialized leaves
// an existing file alone. The location changes only after the write has returned, and saving to
// the same path again notes no change here.
void SimVectorworks::SaveDocumentAs(const std::string& path) {
    ReplaceFileContents(path, DrawingText(), "The drawing file");
    std::string& location = state_->ActiveDocument().path;
    if (location != path) state_->NoteChange();
    location = path;
}

std::string SimVectorworks::DrawingText() {
    try {
        // By default dump throws on a string that is not valid UTF-8. The library's exception is
        // turned into a HostError so that callers of the save methods need not know about the JSON
        // library.
        return WriteDrawing(*state_, state_->ActiveDocument()).dump(2);
    } catch (const nlohmann::json::exception&) {
        throw HostError("The drawing holds text that is not UTF-8 and cannot be saved.");
    }
}

// An unknown id is refused before anything changes, and activating the document that is already
// active does not count as a change.
void SimVectorworks::ActivateDocument(DocumentId document) {
    if (state_->FindDocument(document) == nullptr) throw HostError("No such document.");
    if (state_->active_document != document) state_->NoteChange();
    state_->active_document = document;
}

void SimVectorworks::CloseDocument(DocumentId document) {
    state_->CloseDocument(document);
}

DocumentId SimVectorworks::ActiveDocument() const {
    return state_->active_document;
}

std::string SimVectorworks::DocumentPath() const {
    const SimDocument* document = state_->FindDocument(state_->active_document);
    return document != nullptr ? document->path : std::string{};
}

// ----------------------------------------------------------------- building

ObjectHandle SimVectorworks::AddLayer(const std::string& name, int16_t type) {
    return ObjectHandle{state_->AddLayer(state_->ActiveDocument(), name, type).id};
}

ObjectHandle SimVectorworks::AddDesignLayer(const std::string& name) {
    return AddLayer(name, VWSdk::LayerTypes::kDesignLayer);
}

ObjectHandle SimVectorworks::AddSheetLayer(const std::string& name) {
    return AddLayer(name, VWSdk::LayerTypes::kSheetLayer);
}

// Searches the active document only. A missing layer is an ordinary answer here, kNoObject, and
// not an error.
ObjectHandle SimVectorworks::FindLayer(const std::string& name) {
    SimObject* layer = state_->FindLayer(state_->ActiveDocument(), name);
    return layer != nullptr ? ObjectHandle{layer->id} : VWSdk::kNoObject;
}

void SimVectorworks::SetLayerVisibility(ObjectHandle layer, int16_t visibility) {
    SimObject& object = state_->Require(layer);
    if (object.kind != SimKind::Layer) throw HostError("The object is not a layer.");
    // Compared before the assignment, so setting the same visibility twice counts as one change at
    // most.
    if (object.visibility != visibility) state_->NoteChange();
    object.visibility = visibility;
}

void SimVectorworks::AddClass(const std::string& name, bool visible) {
    SimClass& added = state_->EnsureClass(state_->ActiveDocument(), name);
    if (added.visible != visible) state_->NoteChange();
    added.visible = visible;
}

// An unknown name is not refused: it goes through EnsureClass just as in AddClass.
void SimVectorworks::SetClassVisible(const std::string& name, bool visible) {
    AddClass(name, visible);
}

// The definition has to exist before it can be named, so a name that SetName refuses is handled by
// deleting the new definition again. Rectangles are added only after the name is accepted, each as
// a member of the definition.
ObjectHandle SimVectorworks::AddSymbolDefinition(const std::string& name,
                                                 const std::vector<VWSdk::BoundingCube>& rectangles) {
    SimDocument& document = state_->ActiveDocument();
    SimObject& definition = state_->NewObject(document, SimKind::SymbolDefinition, document.symbol_root);
    const uint64_t id = definition.id;
    try {
        state_->SetName(definition, name);
    } catch (...) {
        state_->Delete(id);
        throw;
    }
    for (const auto& cube : rectangles) state_->NewObject(document, SimKind::Rectangle, id).cube = cube;
    return ObjectHandle{id};
}

// Picks the container first: the active layer, replaced by the named layer if there is one,
// replaced in turn by the group. With both given the group wins, but the layer name must still
// exist. These checks come before NewObject, so a refused container leaves no device behind.
ObjectHandle SimVectorworks::AddLightingDevice(const LightingDeviceSpec& spec) {
    SimDocument& document = state_->ActiveDocument();
    uint64_t layer = document.active_layer;
    if (!spec.layer.empty()) {
        SimObject* named = state_->FindLayer(document, spec.layer);
        if (named == nullptr) throw HostError("No layer named '" + spec.layer + "'.");
        layer = named->id;
    }
    if (spec.group) {
        const SimObject& group = state_->Require(spec.group);
        if (group.kind != SimKind::Group) throw HostError("The container is not a group.");
        layer = group.id;
    }
    // Named layers and groups were verified above, so this catches an active layer that does not
    // exist, as in a document without layers.
    if (state_->Find(layer) == nullptr) throw HostError("The document has no layer for the Lighting Device.");
    SimObject& object = state_->NewObject(document, SimKind::PluginObject, layer);
    const uint64_t id = object.id;
    object.plugin_name = VWSdk::kLightingDevicePluginName;
    object.class_name = spec.class_name;
    state_->EnsureClass(document, spec.class_name);
    const Placement& p = spec.placement;
    // The rotation is kept twice, inside the matrix and as a plain number. PlacementOf reads it
    // from the matrix, so code that turns a device must keep the two in step.
    object.matrix = PlacementMatrix(p.x, p.y, p.z, p.rotation);
    object.rotation = p.rotation;
    object.parameters = spec.parameters;
    object.device_data = spec.device_data;
    try {
        if (!spec.uuid.empty()) state_->SetUuid(object, spec.uuid);
        if (!spec.name.empty()) state_->SetName(object, spec.name);
        for (const auto& record_spec : spec.records) {
            // The format must have every field before the record is attached, because the value
            // loop below dereferences FindField without a check. Only missing fields are added,
            // with an empty default, so defaults already in the format survive. For example, a new
            // field "Watts" with value "750" gets the default "" in the format and "750" in this
            // record.
            SimObject& format = state_->EnsureRecordFormat(document, record_spec.format);
            for (const auto& field : record_spec.fields) {
                if (FindField(format.fields, field.name) == nullptr)
                    state_->AddFormatField(format, field.name, "");
            }
            SimObject& record = state_->AttachRecord(state_->objects.at(id), format);
            for (const auto& field : record_spec.fields)
                FindField(record.fields, field.name)->value = field.value;
        }
    } catch (...) {
        // Takes back the device when its UUID, name or a record fails. Only the device's id is
        // passed, not the class or the formats ensured on the way.
        state_->Delete(id);
        throw;
    }
    // Done last, so that the device handed over already has its parameters, placement, name and
    // records.
    if (spec.generate_geometry) state_->GenerateGeometry(state_->objects.at(id));
    return ObjectHandle{id};
}

ObjectHandle SimVectorworks::AddGroup(ObjectHandle container) {
    SimObject& c = state_->Require(container);
    if (c.kind != SimKind::Layer && c.kind != SimKind::Group && c.kind != SimKind::SymbolDefinition) {
        throw HostError("Groups go into layers, groups or symbol definitions.");
    }
    // The group is created in the container's own document, which need not be the active one.
    // AddRectangle and AddSymbolInstance choose the document the same way.
    return ObjectHandle{state_->NewObject(state_->documents.at(c.document), SimKind::Group, c.id).id};
}

ObjectHandle SimVectorworks::AddRectangle(ObjectHandle container, const VWSdk::BoundingCube& cube) {
    SimObject& c = state_->Require(container);
    SimObject& rectangle = state_->NewObject(state_->documents.at(c.document), SimKind::Rectangle, c.id);
    rectangle.cube = cube;
    return ObjectHandle{rectangle.id};
}

ObjectHandle SimVectorworks::AddSymbolInstance(ObjectHandle container, const std::string& symbol,
                                               const Placement& placement) {
    SimObject& c = state_->Require(container);
    SimDocument& document = state_->documents.at(c.document);
    // The symbol is looked up in the container's document. Record formats are checked against
    // by_name too, so a name found there need not be a symbol, hence the test of the kind.
    auto it = document.by_name.find(symbol);
    const SimObject* definition = it != document.by_name.end() ? state_->Find(it->second) : nullptr;
    if (definition == nullptr || definition->kind != SimKind::SymbolDefinition) {
        throw HostError("No symbol definition named '" + symbol + "'.");
    }
    // Copied before NewObject adds to the document, so nothing below depends on the definition
    // pointer staying valid.
    const uint64_t definition_id = definition->id;
    SimObject& instance = state_->NewObject(document, SimKind::SymbolInstance, c.id);
    instance.symbol = definition_id;
    instance.matrix = PlacementMatrix(placement.x, placement.y, placement.z, placement.rotation);
    instance.rotation = placement.rotation;
    return ObjectHandle{instance.id};
}

ObjectHandle SimVectorworks::AddRecordFormat(const std::string& name, const SimFields& fields_with_defaults) {
    SimDocument& document = state_->ActiveDocument();
    // Checked first because EnsureRecordFormat is also what AddLightingDevice calls for formats
    // that may already exist. Here a taken name has to be an error.
    if (document.by_name.contains(name)) throw HostError("The name '" + name + "' is taken.");
    SimObject& format = state_->EnsureRecordFormat(document, name);
    for (const auto& field : fields_with_defaults) state_->AddFormatField(format, field.name, field.value);
    return ObjectHandle{format.id};
}

void SimVectorworks::SetObjectUuid(ObjectHandle object, const std::string& uuid) {
    state_->SetUuid(state_->Require(object), uuid);
}

LightingDeviceTemplate& SimVectorworks::NewLightingDeviceTemplate() {
    // This is the live template, so edits made through the reference stay in effect for later
    // devices.
    return state_->new_device_template;
}

// ------------------------------------------------------------------ looking

const SimFields& SimVectorworks::ParametersOf(ObjectHandle object) {
    return state_->Require(object).parameters;
}

const std::optional<SimFields>& SimVectorworks::DeviceDataOf(ObjectHandle object) {
    // An empty optional means the object has no device data, which differs from having a list
    // without fields.
    return state_->Require(object).device_data;
}

Placement SimVectorworks::PlacementOf(ObjectHandle object) {
    const SimObject& o = state_->Require(object);
    return {o.matrix.offset.x, o.matrix.offset.y, o.matrix.offset.z, RotationOfMatrix(o.matrix)};
}

bool SimVectorworks::HasGeometry(ObjectHandle object) {
    return state_->Require(object).first != 0;
}

bool SimVectorworks::Exists(ObjectHandle object) {
    // Find answers null for an unknown handle where Require is used for objects that must exist,
    // so a stale handle gives false.
    return state_->Find(object) != nullptr;
}

bool SimVectorworks::IsLightingDevice(ObjectHandle object) {
    const SimObject* found = state_->Find(object);
    return found != nullptr && found->kind == SimKind::PluginObject &&
           found->plugin_name == VWSdk::kLightingDevicePluginName;
}

// Searches through the object service with the Lighting Device criteria, so tests get the devices
// in the order that service visits them. Handles are collected first, which lets the caller change
// the drawing while looping over the result.
std::vector<ObjectHandle> SimVectorworks::LightingDevices() {
    std::vector<ObjectHandle> devices;
    objects_->ForEachObjectMatching(VWSdk::kLightingDeviceCriteria,
                                    [&](ObjectHandle object) { devices.push_back(object); });
    return devices;
}

// ----------------------------------------------------------- faults, time

uint64_t SimVectorworks::ChangeCount() const {
    return state_->change_count;
}

SimFaults& SimVectorworks::Faults() {
    return state_->faults;
}

void SimVectorworks::Idle(int ticks) {
    // A count of zero or less does nothing.
    for (int i = 0; i < ticks; ++i) state_->Tick();
}

void SimVectorworks::UseSettingsFile(const std::string& path) {
    state_->LoadSettingsFile(path);
}

const std::map<std::string, std::map<std::string, std::string>>& SimVectorworks::SavedSettings() const {
    return state_->settings;
}

// ------------------------------------------------------------- observation

const std::string& SimVectorworks::MessageBar() const {
    return state_->message_bar;
}
const std::vector<std::string>& SimVectorworks::MessageBarHistory() const {
    // Refers to the live list, as the other observation methods do, so take a copy to compare
    // before and after.
    return state_->message_history;
}
void SimVectorworks::ScriptDialogAnswer(DialogAnswer answer) {
    state_->dialog_answers.push_back(std::move(answer));
}
size_t SimVectorworks::PendingDialogAnswers() const {
    return state_->dialog_answers.size();
}
const std::vector<DialogRecord>& SimVectorworks::Dialogs() const {
    return state_->dialog_history;
}
const std::vector<ObjectHandle>& SimVectorworks::ChangeNotifications() const {
    return state_->change_notifications;
}
const std::vector<ObjectHandle>& SimVectorworks::Resets() const {
    return state_->resets;
}
const std::vector<ObjectHandle>& SimVectorworks::Redraws() const {
    return state_->redraws;
}
const std::vector<std::string>& SimVectorworks::PreparationCalls() const {
    return state_->preparation_calls;
}
int64_t SimVectorworks::OutstandingComponentReferences() const {
    return state_->live_component_references;
}

}  // namespace VWSim
