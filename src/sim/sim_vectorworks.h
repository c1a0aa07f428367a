#pragma once

// A simulated Vectorworks: implements every host service of sdk/ in memory,
// loads and saves drawings as JSON files, and lets tests inject faults, script
// the user's dialog answers, tick idle time and look at what the plug-in did.
//
//   VWSim::SimVectorworks sim;                       // untitled, "Design Layer-1"
//   sim.AddSymbolDefinition("Spot", {{{-1, -1, 0}, {1, 1, 2}}});
//   auto ld = sim.AddLightingDevice({.uuid = "U-1", .parameters = {{"Symbol Name", "Spot"}}});
//   VWSdk::ScopedCurrentHost host(&sim);             // the plug-in now talks to the sim
//   sim.Faults().geometry_delay_ticks = 3;           // a reset generates geometry 3 ticks later
//   sim.Idle(3);
//
// Main thread only, like the host it stands for.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/host.h"
#include "sim/sim_drawing_file.h"
#include "sim/sim_faults.h"
#include "sim/sim_types.h"

namespace VWSim {

class SimState;
class SimSettingsService;
class SimDocumentService;
class SimInterfaceService;
class SimObjectService;
class SimRecordService;
class SimLayerService;

class SimVectorworks final : public VWSdk::IHost {
public:
    // One untitled document with the design layer "Design Layer-1" (active)
    // and the class "None".
    SimVectorworks();
    ~SimVectorworks() override;
    SimVectorworks(const SimVectorworks&) = delete;
    SimVectorworks& operator=(const SimVectorworks&) = delete;

    // ---- IHost
    VWSdk::ISettingsService& Settings() override;
    VWSdk::IDocumentService& Document() override;
    VWSdk::IInterfaceService& Interface() override;
    VWSdk::IObjectService& Objects() override;
    VWSdk::IRecordService& Records() override;
    VWSdk::ILayerService& Layers() override;
    VWSdk::IComponent* QueryComponent(const VWSdk::InterfaceId& id) override;

    // ---- Documents. Opening or creating a document makes it the active one.
    DocumentId NewDocument(bool with_default_layer = true);
    // Reads a drawing file; the document's location is `path`. Raises
    // DrawingFileError when the file cannot be read or is not a drawing.
    DocumentId OpenDrawing(const std::string& path);
    // The same from JSON text; an empty path leaves the document untitled.
    DocumentId OpenDrawingText(const std::string& json_text, const std::string& path = {});
    // Writes the active document to its location (HostError when untitled).
    void SaveDocument();
    // Writes the active document to `path`, which becomes its location.
    void SaveDocumentAs(const std::string& path);
    // The active document as drawing-file JSON text.
    std::string DrawingText();
    void ActivateDocument(DocumentId document);
    void CloseDocument(DocumentId document);
    DocumentId ActiveDocument() const;
    std::string DocumentPath() const;  // empty when untitled

    // ---- Building the active document.
    VWSdk::ObjectHandle AddDesignLayer(const std::string& name);
    VWSdk::ObjectHandle AddSheetLayer(const std::string& name);
    VWSdk::ObjectHandle FindLayer(const std::string& name);
    void SetLayerVisibility(VWSdk::ObjectHandle layer, int16_t visibility);
    void AddClass(const std::string& name, bool visible = true);
    void SetClassVisible(const std::string& name, bool visible);
    // A symbol definition made of rectangles (none: an empty symbol).
    VWSdk::ObjectHandle AddSymbolDefinition(const std::string& name,
                                            const std::vector<VWSdk::BoundingCube>& rectangles);
    VWSdk::ObjectHandle AddLightingDevice(const LightingDeviceSpec& spec);
    // Containers are layers, groups or symbol definitions.
    VWSdk::ObjectHandle AddGroup(VWSdk::ObjectHandle container);
    VWSdk::ObjectHandle AddRectangle(VWSdk::ObjectHandle container, const VWSdk::BoundingCube& cube);
    VWSdk::ObjectHandle AddSymbolInstance(VWSdk::ObjectHandle container, const std::string& symbol,
                                          const Placement& placement);
    VWSdk::ObjectHandle AddRecordFormat(const std::string& name, const SimFields& fields_with_defaults);
    // Sets an object's UUID; several objects may be given the same one.
    void SetObjectUuid(VWSdk::ObjectHandle object, const std::string& uuid);
    // What CreatePluginObject gives a new Lighting Device.
    LightingDeviceTemplate& NewLightingDeviceTemplate();

    // ---- What the user does to the drawing's structure. Each keeps the
    // objects it moves (their handles, UUIDs and records), as the
    // application does, and counts as a change. Drawing objects are the
    // objects in a layer or a group; HostError for anything else.
    // Moves a drawing object into a layer or group of its document, in front.
    void MoveObjectTo(VWSdk::ObjectHandle object, VWSdk::ObjectHandle container);
    // Puts drawing objects into a new group, which takes the place of the
    // front-most of them in the first one's container; they keep their
    // drawing order. Answers the group.
    VWSdk::ObjectHandle GroupObjects(const std::vector<VWSdk::ObjectHandle>& objects);
    // Dissolves a group: its members take its place, in their order.
    void Ungroup(VWSdk::ObjectHandle group);
    // Stacking order within the object's container: the front is drawn last
    // (and comes last when the container is walked).
    void BringToFront(VWSdk::ObjectHandle object);
    void SendToBack(VWSdk::ObjectHandle object);
    // Moves a layer to `position` in the layer order (0: first; past the
    // end: last).
    void MoveLayer(VWSdk::ObjectHandle layer, size_t position);
    // Pastes a copy of a drawing object of the active document onto the
    // active layer, in front, where the original stands. The copy keeps the
    // original's UUID (two objects then share it) unless `keep_uuid` is
    // false; it carries the original's records. Answers the copy.
    VWSdk::ObjectHandle PasteCopy(VWSdk::ObjectHandle object, bool keep_uuid = true);
    // Deletes a drawing object or a layer (with what it holds) as the
    // user's Delete does; a drawing keeps one layer at least. UndoDeletion
    // brings the active document's last deletion back whole, with the same
    // handles, where it stood (on the active layer when its container is
    // gone), and answers it; HostError when there is none.
    void DeleteUndoably(VWSdk::ObjectHandle object);
    VWSdk::ObjectHandle UndoDeletion();

    // ---- Looking at objects without going through faults.
    const SimFields& ParametersOf(VWSdk::ObjectHandle object);
    const std::optional<SimFields>& DeviceDataOf(VWSdk::ObjectHandle object);
    Placement PlacementOf(VWSdk::ObjectHandle object);
    bool HasGeometry(VWSdk::ObjectHandle object);  // has generated members
    bool Exists(VWSdk::ObjectHandle object);
    bool IsLightingDevice(VWSdk::ObjectHandle object);
    std::vector<VWSdk::ObjectHandle> LightingDevices();  // in search order

    // ---- Watching for change: grows with every change to the documents, the
    // saved settings, the message bar or the dialogs run (see
    // SimState::change_count); reading leaves it as it is.
    uint64_t ChangeCount() const;

    // ---- Faults and time.
    SimFaults& Faults();
    // One idle tick of the host per call; pending geometry counts down.
    void Idle(int ticks = 1);

    // ---- Saved settings: read from `path` when it exists, and every change
    // written through to it.
    void UseSettingsFile(const std::string& path);
    // Every saved setting: category -> name -> text.
    const std::map<std::string, std::map<std::string, std::string>>& SavedSettings() const;

    // ---- What the plug-in showed and did.
    const std::string& MessageBar() const;
    const std::vector<std::string>& MessageBarHistory() const;
    void ScriptDialogAnswer(DialogAnswer answer);  // answers are used in order
    size_t PendingDialogAnswers() const;
    const std::vector<DialogRecord>& Dialogs() const;  // dialogs run so far
    const std::vector<VWSdk::ObjectHandle>& ChangeNotifications() const;
    const std::vector<VWSdk::ObjectHandle>& Resets() const;
    const std::vector<VWSdk::ObjectHandle>& Redraws() const;
    const std::vector<std::string>& PreparationCalls() const;  // "name:option"
    // Component references handed out and not released yet.
    int64_t OutstandingComponentReferences() const;

private:
    VWSdk::ObjectHandle AddLayer(const std::string& name, int16_t type);

    std::shared_ptr<SimState> state_;
    std::unique_ptr<SimSettingsService> settings_;
    std::unique_ptr<SimDocumentService> document_;
    std::unique_ptr<SimInterfaceService> interface_;
    std::unique_ptr<SimObjectService> objects_;
    std::unique_ptr<SimRecordService> records_;
    std::unique_ptr<SimLayerService> layers_;
};

}  // namespace VWSim
