/*
 * Declares the classes that implement the SDK's service interfaces for the simulation. They hold
 * nothing but a reference to a SimState, so what one service changes is seen at once by the others
 * built on the same state. Callers work with handles, ids and plain values; the simulation's own
 * types appear only in the private helpers and constructors.
 */
#pragma once

// The host services of the simulated Vectorworks, each over the shared
// SimState. Internal to the simulation; SimVectorworks hands them out.

#include "sdk/host.h"
#include "sim/sim_state.h"

namespace VWSim {

// Settings are texts filed under a category and a name. A write that changes something is saved at
// once if the state has a settings path.
class SimSettingsService final : public VWSdk::ISettingsService {
public:
    explicit SimSettingsService(SimState& state) : state_(state) {}
    // Gives nullopt for a setting that was never stored, which differs from a stored empty text.
    std::optional<std::string> ReadSavedSetting(const std::string& category, const std::string& name) override;
    void WriteSavedSetting(const std::string& category, const std::string& name, const std::string& value) override;

private:
    // Being a reference, it requires the state to outlive the service and rules out assigning one
    // service to another.
    SimState& state_;
};

class SimDocumentService final : public VWSdk::IDocumentService {
public:
    explicit SimDocumentService(SimState& state) : state_(state) {}
    VWSdk::ObjectHandle GetDrawingHeader() override;
    bool LoadDataBlock(VWSdk::ObjectHandle header, VWSdk::FourCharTag tag, VWSdk::DataBlock& block) override;
    void SaveDataBlock(VWSdk::ObjectHandle header, VWSdk::FourCharTag tag, const VWSdk::DataBlock& block) override;
    bool FillActiveDocumentFile(VWSdk::IFileIdentifier& file) override;

private:
    // Kept private because it hands out a SimDocument, a type that users of the interface do not
    // see.
    SimDocument& DocumentOfHeader(VWSdk::ObjectHandle header);
    SimState& state_;
};

// A dialog is addressed by the id that CreateModalDialog returns, and an item by that id together
// with its item number, so the same number can be passed for different dialogs.
class SimInterfaceService final : public VWSdk::IInterfaceService {
public:
    explicit SimInterfaceService(SimState& state) : state_(state) {}
    VWSdk::DialogId CreateModalDialog(const std::string& title, const std::string& default_button,
                                      const std::string& cancel_button) override;
    void AddStaticText(VWSdk::DialogId dialog, int32_t item, const std::string& text, int32_t width_chars) override;
    void AddEditText(VWSdk::DialogId dialog, int32_t item, const std::string& text, int32_t width_chars,
                     int32_t height_lines) override;
    void PlaceFirst(VWSdk::DialogId dialog, int32_t item) override;
    void PlaceBelow(VWSdk::DialogId dialog, int32_t item, int32_t above_item) override;
    int32_t RunModalDialog(VWSdk::DialogId dialog, const VWSdk::DialogEventHandler& handler) override;
    std::string GetItemText(VWSdk::DialogId dialog, int32_t item) override;
    void ShowMessageBar(const std::string& text) override;

private:
    // Like RequireItem it returns a reference, so its result has no way to express that nothing
    // was found.
    OpenDialog& Require(VWSdk::DialogId dialog);
    DialogItemRecord& RequireItem(VWSdk::DialogId dialog, int32_t item);
    void AddItem(VWSdk::DialogId dialog, DialogItemRecord item);
    SimState& state_;
};

// Most of the contract lies in how a missing object is treated: the queries answer it with an
// empty value or kNoObject and SetObjectVariable with false, while the matrix, bounding cube,
// reset and delete calls throw HostError.
class SimObjectService final : public VWSdk::IObjectService {
public:
    explicit SimObjectService(SimState& state) : state_(state) {}
    // Throws HostError for criteria that do not name a plug-in, and when no document is open.
    void ForEachObjectMatching(const std::string& criteria, const VWSdk::ObjectVisitor& visitor) override;
    // The first call for an object may store a new UUID on it, so asking can change the drawing.
    std::optional<std::string> GetObjectUuid(VWSdk::ObjectHandle object) override;
    VWSdk::ObjectHandle FindObjectByUuid(const std::string& uuid) override;
    VWSdk::ObjectType GetObjectType(VWSdk::ObjectHandle object) override;
    std::string GetPluginObjectName(VWSdk::ObjectHandle object) override;
    VWSdk::ObjectHandle FirstMember(VWSdk::ObjectHandle container) override;
    VWSdk::ObjectHandle NextObject(VWSdk::ObjectHandle object) override;
    VWSdk::ObjectHandle GetParent(VWSdk::ObjectHandle object) override;
    std::string GetObjectName(VWSdk::ObjectHandle object) override;
    VWSdk::ObjectHandle FindNamedObject(const std::string& name) override;
    VWSdk::ObjectHandle GetSymbolDefinition(VWSdk::ObjectHandle instance) override;
    VWSdk::ObjectVariable GetObjectVariable(VWSdk::ObjectHandle object, int16_t selector) override;
    // False means that nothing was stored: the object is missing, the value is empty, or a layer
    // type came in the wrong form.
    bool SetObjectVariable(VWSdk::ObjectHandle object, int16_t selector, const VWSdk::ObjectVariable& value) override;
    VWSdk::TransformMatrix GetEntityMatrix(VWSdk::ObjectHandle object) override;
    void SetEntityMatrix(VWSdk::ObjectHandle object, const VWSdk::TransformMatrix& matrix) override;
    VWSdk::BoundingCube GetBoundingCube(VWSdk::ObjectHandle object) override;
    bool PrepareObjectCreation(const std::string& plugin_name, int32_t option) override;
    // The simulation ignores option_a and option_b. A failure is reported as kNoObject.
    VWSdk::ObjectHandle CreatePluginObject(const std::string& plugin_name, VWSdk::Point2 origin,
                                           double rotation_degrees, bool option_a, bool option_b) override;
    // Generates the members of a plug-in object, either at once or, with a delay configured, in a
    // later Tick.
    void ResetObject(VWSdk::ObjectHandle object) override;
    void DeleteObject(VWSdk::ObjectHandle object) override;
    void RedrawObject(VWSdk::ObjectHandle object) override;

private:
    // An object of the active document, or nullptr.
    SimObject* FindInActive(VWSdk::ObjectHandle object);
    SimState& state_;
};

// Parameters belong to a plug-in object and are reached through its handle, whereas record fields
// are reached through the handle of the record. To get from an object to a field value, find or
// attach the record first and then read or write it.
class SimRecordService final : public VWSdk::IRecordService {
public:
    explicit SimRecordService(SimState& state) : state_(state) {}
    std::vector<std::string> GetParameterNames(VWSdk::ObjectHandle object) override;
    std::string ReadParameter(VWSdk::ObjectHandle object, const std::string& name) override;
    void WriteParameter(VWSdk::ObjectHandle object, const std::string& name, const std::string& value) override;
    VWSdk::ObjectHandle FindRecordFormat(const std::string& name) override;
    // Never returns a format that was there before; use FindRecordFormat for that.
    VWSdk::ObjectHandle CreateRecordFormat(const std::string& name) override;
    bool FormatHasField(VWSdk::ObjectHandle format, const std::string& field) override;
    void AddTextField(VWSdk::ObjectHandle format, const std::string& field, const std::string& default_value) override;
    std::vector<VWSdk::ObjectHandle> GetAttachedRecords(VWSdk::ObjectHandle object) override;
    std::string GetRecordFormatName(VWSdk::ObjectHandle record) override;
    VWSdk::ObjectHandle FindAttachedRecord(VWSdk::ObjectHandle object, const std::string& format_name) override;
    // Compares formats by identity and not by name as FindAttachedRecord does, and changes the
    // object when no record matches.
    VWSdk::ObjectHandle GetOrAttachRecord(VWSdk::ObjectHandle object, VWSdk::ObjectHandle format) override;
    std::string ReadRecordField(VWSdk::ObjectHandle record, const std::string& field) override;
    void WriteRecordField(VWSdk::ObjectHandle record, const std::string& field, const std::string& value) override;

private:
    SimObject& RequirePluginObject(VWSdk::ObjectHandle object);
    // RequirePluginObject goes through this check too, so a wrong kind is reported in the same
    // form everywhere in this class.
    SimObject& RequireKind(VWSdk::ObjectHandle object, SimKind kind, const char* what);
    SimState& state_;
};

// Layers are objects in the state and so are passed as handles. Classes are not objects, which is
// why they are passed by name.
class SimLayerService final : public VWSdk::ILayerService {
public:
    explicit SimLayerService(SimState& state) : state_(state) {}
    VWSdk::ObjectHandle GetActiveLayer() override;
    void SetActiveLayer(VWSdk::ObjectHandle layer) override;
    std::vector<VWSdk::ObjectHandle> GetLayers() override;
    VWSdk::ObjectHandle GetLayerOfObject(VWSdk::ObjectHandle object) override;
    int16_t GetLayerVisibility(VWSdk::ObjectHandle layer) override;
    std::string GetObjectClass(VWSdk::ObjectHandle object) override;
    bool IsClassVisible(const std::string& class_name) override;

private:
    SimState& state_;
};

}  // namespace VWSim
