/*
 * Puts a counting layer between the plug-in and the simulated Vectorworks. A service call first
 * asks CallFaults whether it fails, for some changes then tells the write observer, and only then
 * goes to the same method of the inner host, so a refused call changes nothing there. The wrappers
 * share one CallFaults and one observer, so call numbers run in a single order across the
 * services. A query for the Lighting Device data yields a wrapped component that is counted the
 * same way.
 */
#include "fallible_host.h"

#include <atomic>
#include <string>
#include <vector>

namespace RGSyncSim {
namespace {

using VWSdk::BoundingCube;
using VWSdk::DataBlock;
using VWSdk::DialogEventHandler;
using VWSdk::DialogId;
using VWSdk::FourCharTag;
using VWSdk::ObjectHandle;
using VWSdk::ObjectVariable;
using VWSdk::Point2;
using VWSdk::TransformMatrix;

// What every wrapped service shares: the host it forwards to and the count.
class Fallible {
public:
    // Keeps references to all three arguments, so each must outlive the wrapper; a temporary
    // observer would leave a dangling reference.
    Fallible(VWSdk::IHost& inner, CallFaults& faults, const FallibleHost::ObjectWriteObserver& observer)
        : inner_(inner), faults_(faults), observer_(observer) {}

protected:
    // Counts the call; raises HostError when it is the one to refuse.
    void Check(const char* call) {
        // CallFaults has released its lock by the time this returns, so a visitor or dialog
        // handler that calls the host again is counted without a deadlock. A refused call uses up
        // its number: with call 2 chosen after a reset, call 2 raises and a retry is call 3.
        if (faults_.HostCallFails(call))
            throw VWSdk::HostError(std::string("The host refused ") + call + ".");
    }
    // Counts the call; true when it is refused (for calls that answer a refusal).
    bool Refused(const char* call) { return faults_.HostCallFails(call); }
    // Tells the observer of a call that changes an object, before it does.
    void Writes(const char* call, ObjectHandle object) {
        // The observer is empty until ObserveObjectWrites sets one, and calling an empty
        // std::function would throw.
        if (observer_) observer_(call, object);
    }

    VWSdk::IHost& inner_;
    CallFaults& faults_;
    // A reference and not a copy, so an observer set after the services were built still reaches
    // them.
    const FallibleHost::ObjectWriteObserver& observer_;
};

// The strings passed to Check and Refused, here and in the services below, are the names
// CallFaults matches, records and traces. Refusing "WriteSavedSetting" by name blocks the writes
// while reads still work; changing a string changes what a test can refuse.
class FallibleSettings final : public VWSdk::ISettingsService, Fallible {
public:
    using Fallible::Fallible;
    // An empty optional stays the inner host's own answer; a refusal raises, so the caller can
    // tell the two apart.
    std::optional<std::string> ReadSavedSetting(const std::string& category,
                                                const std::string& name) override {
        Check("ReadSavedSetting");
        return inner_.Settings().ReadSavedSetting(category, name);
    }
    void WriteSavedSetting(const std::string& category, const std::string& name,
                           const std::string& value) override {
        // Checked before forwarding, so a refused write leaves the stored value as it was.
        Check("WriteSavedSetting");
        inner_.Settings().WriteSavedSetting(category, name, value);
    }
};

class FallibleDocument final : public VWSdk::IDocumentService, Fallible {
public:
    using Fallible::Fallible;
    ObjectHandle GetDrawingHeader() override {
        Check("GetDrawingHeader");
        return inner_.Document().GetDrawingHeader();
    }
    // Raises on refusal although it returns bool: false is left to the inner host, and block is
    // not touched by a refused call.
    bool LoadDataBlock(ObjectHandle header, FourCharTag tag, DataBlock& block) override {
        Check("LoadDataBlock");
        return inner_.Document().LoadDataBlock(header, tag, block);
    }
    void SaveDataBlock(ObjectHandle header, FourCharTag tag, const DataBlock& block) override {
        Check("SaveDataBlock");
        inner_.Document().SaveDataBlock(header, tag, block);
    }
    bool FillActiveDocumentFile(VWSdk::IFileIdentifier& file) override {
        // The caller sees false with file unchanged, just as if the inner host had answered false.
        if (Refused("FillActiveDocumentFile")) return false;
        return inner_.Document().FillActiveDocumentFile(file);
    }
};

// Each step of building a dialog is a call of its own, so a refusal can leave one half built: if
// CreateModalDialog is call 1 and AddStaticText call 2, failing call 2 leaves a dialog without
// that text in the inner host.
class FallibleInterface final : public VWSdk::IInterfaceService, Fallible {
public:
    using Fallible::Fallible;
    DialogId CreateModalDialog(const std::string& title, const std::string& default_button,
                               const std::string& cancel_button) override {
        Check("CreateModalDialog");
        return inner_.Interface().CreateModalDialog(title, default_button, cancel_button);
    }
    void AddStaticText(DialogId dialog, int32_t item, const std::string& text, int32_t width_chars) override {
        Check("AddStaticText");
        inner_.Interface().AddStaticText(dialog, item, text, width_chars);
    }
    void AddEditText(DialogId dialog, int32_t item, const std::string& text, int32_t width_chars,
                     int32_t height_lines) override {
        Check("AddEditText");
        inner_.Interface().AddEditText(dialog, item, text, width_chars, height_lines);
    }
    void PlaceFirst(DialogId dialog, int32_t item) override {
        Check("PlaceFirst");
        inner_.Interface().PlaceFirst(dialog, item);
    }
    void PlaceBelow(DialogId dialog, int32_t item, int32_t above_item) override {
        Check("PlaceBelow");
        inner_.Interface().PlaceBelow(dialog, item, above_item);
    }
    // Counted once, before the dialog runs; calls the handler makes through this host get later
    // numbers. If this is call 6 and the handler then reads one text, that GetItemText is call 7.
    int32_t RunModalDialog(DialogId dialog, const DialogEventHandler& handler) override {
        Check("RunModalDialog");
        return inner_.Interface().RunModalDialog(dialog, handler);
    }
    std::string GetItemText(DialogId dialog, int32_t item) override {
        Check("GetItemText");
        return inner_.Interface().GetItemText(dialog, item);
    }
    void ShowMessageBar(const std::string& text) override {
        Check("ShowMessageBar");
        inner_.Interface().ShowMessageBar(text);
    }
};

// SetObjectVariable, SetEntityMatrix and DeleteObject report to the observer. CreatePluginObject
// does not: before the call there is no object to name.
class FallibleObjects final : public VWSdk::IObjectService, Fallible {
public:
    using Fallible::Fallible;
    // The walk takes one number however many objects it visits. A HostError from a host call
    // inside the visitor passes into the inner host's walk unless the visitor catches it.
    void ForEachObjectMatching(const std::string& criteria, const VWSdk::ObjectVisitor& visitor) override {
        Check("ForEachObjectMatching");
        inner_.Objects().ForEachObjectMatching(criteria, visitor);
    }
    std::optional<std::string> GetObjectUuid(ObjectHandle object) override {
        Check("GetObjectUuid");
        return inner_.Objects().GetObjectUuid(object);
    }
    ObjectHandle FindObjectByUuid(const std::string& uuid) override {
        Check("FindObjectByUuid");
        return inner_.Objects().FindObjectByUuid(uuid);
    }
    VWSdk::ObjectType GetObjectType(ObjectHandle object) override {
        Check("GetObjectType");
        return inner_.Objects().GetObjectType(object);
    }
    std::string GetPluginObjectName(ObjectHandle object) override {
        Check("GetPluginObjectName");
        return inner_.Objects().GetPluginObjectName(object);
    }
    ObjectHandle FirstMember(ObjectHandle container) override {
        Check("FirstMember");
        return inner_.Objects().FirstMember(container);
    }
    ObjectHandle NextObject(ObjectHandle object) override {
        Check("NextObject");
        return inner_.Objects().NextObject(object);
    }
    ObjectHandle GetParent(ObjectHandle object) override {
        Check("GetParent");
        return inner_.Objects().GetParent(object);
    }
    std::string GetObjectName(ObjectHandle object) override {
        Check("GetObjectName");
        return inner_.Objects().GetObjectName(object);
    }
    ObjectHandle FindNamedObject(const std::string& name) override {
        Check("FindNamedObject");
        return inner_.Objects().FindNamedObject(name);
    }
    ObjectHandle GetSymbolDefinition(ObjectHandle instance) override {
        Check("GetSymbolDefinition");
        return inner_.Objects().GetSymbolDefinition(instance);
    }
    ObjectVariable GetObjectVariable(ObjectHandle object, int16_t selector) override {
        Check("GetObjectVariable");
        return inner_.Objects().GetObjectVariable(object, selector);
    }
    bool SetObjectVariable(ObjectHandle object, int16_t selector, const ObjectVariable& value) override {
        // The order matters: refusal, report, write. A refused call is never reported, but one
        // that the inner host itself answers with false has been reported already.
        if (Refused("SetObjectVariable")) return false;
        Writes("SetObjectVariable", object);
        return inner_.Objects().SetObjectVariable(object, selector, value);
    }
    TransformMatrix GetEntityMatrix(ObjectHandle object) override {
        Check("GetEntityMatrix");
        return inner_.Objects().GetEntityMatrix(object);
    }
    void SetEntityMatrix(ObjectHandle object, const TransformMatrix& matrix) override {
        Check("SetEntityMatrix");
        // The old matrix is still in place here, so the observer can read the placement as it was.
        Writes("SetEntityMatrix", object);
        inner_.Objects().SetEntityMatrix(object, matrix);
    }
    BoundingCube GetBoundingCube(ObjectHandle object) override {
        Check("GetBoundingCube");
        return inner_.Objects().GetBoundingCube(object);
    }
    bool PrepareObjectCreation(const std::string& plugin_name, int32_t option) override {
        if (Refused("PrepareObjectCreation")) return false;
        return inner_.Objects().PrepareObjectCreation(plugin_name, option);
    }
    ObjectHandle CreatePluginObject(const std::string& plugin_name, Point2 origin, double rotation_degrees,
                                    bool option_a, bool option_b) override {
        // The caller has to test the handle, as no error is raised. If PrepareObjectCreation was
        // call 1 and this is the chosen call 2, the preparation has reached the inner host but no
        // object follows.
        if (Refused("CreatePluginObject")) return VWSdk::kNoObject;
        return inner_.Objects().CreatePluginObject(plugin_name, origin, rotation_degrees, option_a, option_b);
    }
    void ResetObject(ObjectHandle object) override {
        Check("ResetObject");
        inner_.Objects().ResetObject(object);
    }
    void DeleteObject(ObjectHandle object) override {
        Check("DeleteObject");
        // Reported before the deletion; afterwards the observer would get the handle of an object
        // already deleted.
        Writes("DeleteObject", object);
        inner_.Objects().DeleteObject(object);
    }
    void RedrawObject(ObjectHandle object) override {
        Check("RedrawObject");
        inner_.Objects().RedrawObject(object);
    }
};

// Only WriteParameter reports to the observer here. New formats, attached records and record
// fields are counted but not reported.
class FallibleRecords final : public VWSdk::IRecordService, Fallible {
public:
    using Fallible::Fallible;
    std::vector<std::string> GetParameterNames(ObjectHandle object) override {
        Check("GetParameterNames");
        return inner_.Records().GetParameterNames(object);
    }
    std::string ReadParameter(ObjectHandle object, const std::string& name) override {
        Check("ReadParameter");
        return inner_.Records().ReadParameter(object, name);
    }
    void WriteParameter(ObjectHandle object, const std::string& name, const std::string& value) override {
        Check("WriteParameter");
        Writes("WriteParameter", object);
        inner_.Records().WriteParameter(object, name, value);
    }
    ObjectHandle FindRecordFormat(const std::string& name) override {
        Check("FindRecordFormat");
        return inner_.Records().FindRecordFormat(name);
    }
    ObjectHandle CreateRecordFormat(const std::string& name) override {
        Check("CreateRecordFormat");
        return inner_.Records().CreateRecordFormat(name);
    }
    bool FormatHasField(ObjectHandle format, const std::string& field) override {
        Check("FormatHasField");
        return inner_.Records().FormatHasField(format, field);
    }
    void AddTextField(ObjectHandle format, const std::string& field,
                      const std::string& default_value) override {
        // Fields are added one call at a time, so a refusal between two of them leaves a format
        // with the first field and without the second.
        Check("AddTextField");
        inner_.Records().AddTextField(format, field, default_value);
    }
    std::vector<ObjectHandle> GetAttachedRecords(ObjectHandle object) override {
        Check("GetAttachedRecords");
        return inner_.Records().GetAttachedRecords(object);
    }
    std::string GetRecordFormatName(ObjectHandle record) override {
        Check("GetRecordFormatName");
        return inner_.Records().GetRecordFormatName(record);
    }
    ObjectHandle FindAttachedRecord(ObjectHandle object, const std::string& format_name) override {
        Check("FindAttachedRecord");
        return inner_.Records().FindAttachedRecord(object, format_name);
    }
    ObjectHandle GetOrAttachRecord(ObjectHandle object, ObjectHandle format) override {
        Check("GetOrAttachRecord");
        return inner_.Records().GetOrAttachRecord(object, format);
    }
    std::string ReadRecordField(ObjectHandle record, const std::string& field) override {
        Check("ReadRecordField");
        return inner_.Records().ReadRecordField(record, field);
    }
    void WriteRecordField(ObjectHandle record, const std::string& field, const std::string& value) override {
        Check("WriteRecordField");
        inner_.Records().WriteRecordField(record, field, value);
    }
};

class FallibleLayers final : public VWSdk::ILayerService, Fallible {
public:
    using Fallible::Fallible;
    ObjectHandle GetActiveLayer() override {
        Check("GetActiveLayer");
        return inner_.Layers().GetActiveLayer();
    }
    void SetActiveLayer(ObjectHandle layer) override {
        // Switching back to an earlier layer is a counted call too, and its refusal leaves the
        // other layer active.
        Check("SetActiveLayer");
        inner_.Layers().SetActiveLayer(layer);
    }
    std::vector<ObjectHandle> GetLayers() override {
        Check("GetLayers");
        return inner_.Layers().GetLayers();
    }
    ObjectHandle GetLayerOfObject(ObjectHandle object) override {
        Check("GetLayerOfObject");
        return inner_.Layers().GetLayerOfObject(object);
    }
    int16_t GetLayerVisibility(ObjectHandle layer) override {
        Check("GetLayerVisibility");
        return inner_.Layers().GetLayerVisibility(layer);
    }
    std::string GetObjectClass(ObjectHandle object) override {
        Check("GetObjectClass");
        return inner_.Layers().GetObjectClass(object);
    }
    bool IsClassVisible(const std::string& class_name) override {
        Check("IsClassVisible");
        return inner_.Layers().IsClassVisible(class_name);
    }
};

// The Lighting Device data component of the simulated Vectorworks, held by
// one reference, with its calls counted like the services'.
class FallibleDeviceData final : public VWSdk::ILightingDeviceData, Fallible {
public:
    // Takes the component over by move. The reference count starts at one, and that reference
    // belongs to whoever receives the new wrapper.
    FallibleDeviceData(VWSdk::IHost& inner, CallFaults& faults, const FallibleHost::ObjectWriteObserver& observer,
                       VWSdk::ComponentPtr<VWSdk::ILightingDeviceData> component)
        : Fallible(inner, faults, observer), component_(std::move(component)) {}

    // AddRef and Release bypass CallFaults: they take no call number, cannot be refused and are
    // not checked for the main thread.
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() noexcept override {
        // Decrement and read are one atomic step, so just one caller sees zero. The result is kept
        // in a local because the member is gone after the delete. From a count of 1, AddRef gives
        // 2, one Release gives 1, and the next gives 0 and deletes.
        const uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }
    bool Attach(ObjectHandle object) override {
        // The "DeviceData." prefix is part of the name: refusing plain "Attach" would not match
        // this call.
        Check("DeviceData.Attach");
        // Remembered for the report in Commit, which gets no handle of its own. It is set even if
        // the inner Attach then returns false, while a refused Attach raises first and keeps the
        // earlier object.
        attached_ = object;
        return component_->Attach(object);
    }
    size_t GetFieldCount() override {
        Check("DeviceData.GetFieldCount");
        return component_->GetFieldCount();
    }
    std::string GetFieldName(size_t index) override {
        Check("DeviceData.GetFieldName");
        return component_->GetFieldName(index);
    }
    std::string GetFieldValue(const std::string& name, int32_t cell, int32_t mode) override {
        Check("DeviceData.GetFieldValue");
        return component_->GetFieldValue(name, cell, mode);
    }
    void SetFieldValue(const std::string& name, const std::string& value, int32_t cell,
                       int32_t mode) override {
        // Counted but not reported; the observer hears of device data at Commit.
        Check("DeviceData.SetFieldValue");
        component_->SetFieldValue(name, value, cell, mode);
    }
    bool Commit() override {
        // A refused commit never reaches the component, though field values set earlier have
        // already been passed to it.
        if (Refused("DeviceData.Commit")) return false;
        Writes("DeviceData.Commit", attached_);
        return component_->Commit();
    }

private:
    // Private, so a wrapper cannot be declared as a local variable and its life ends in Release.
    ~FallibleDeviceData() override = default;

    VWSdk::ComponentPtr<VWSdk::ILightingDeviceData> component_;
    ObjectHandle attached_ = VWSdk::kNoObject;
    std::atomic<uint32_t> references_{1};
};

}  // namespace

// Defined here because the wrapper types are local to this file; the header only declares the name
// and holds a pointer.
struct FallibleHost::Services {
    Services(VWSdk::IHost& inner, CallFaults& faults, const ObjectWriteObserver& observer)
        : settings(inner, faults, observer),
          document(inner, faults, observer),
          interface(inner, faults, observer),
          objects(inner, faults, observer),
          records(inner, faults, observer),
          layers(inner, faults, observer) {}
    FallibleSettings settings;
    FallibleDocument document;
    FallibleInterface interface;
    FallibleObjects objects;
    FallibleRecords records;
    FallibleLayers layers;
};

// observer_ is declared before services_ in the class, so it is constructed before the services
// refer to it and destroyed after them. Keep that order.
FallibleHost::FallibleHost(VWSdk::IHost& inner, CallFaults& faults)
    : inner_(inner), faults_(faults), services_(std::make_unique<Services>(inner, faults, observer_)) {}

// Defaulted here, where Services is complete, since unique_ptr needs the full type to delete it.
FallibleHost::~FallibleHost() = default;

// Handing out a service is not counted, here or in the getters below; only the calls made on it
// are.
VWSdk::ISettingsService& FallibleHost::Settings() {
    return services_->settings;
}
VWSdk::IDocumentService& FallibleHost::Document() {
    return services_->document;
}
VWSdk::IInterfaceService& FallibleHost::Interface() {
    return services_->interface;
}
VWSdk::IObjectService& FallibleHost::Objects() {
    return services_->objects;
}
VWSdk::IRecordService& FallibleHost::Records() {
    return services_->records;
}
VWSdk::ILayerService& FallibleHost::Layers() {
    return services_->layers;
}

VWSdk::IComponent* FallibleHost::QueryComponent(const VWSdk::InterfaceId& id) {
    // Null is both the refusal and what is passed on when the inner host returns no component.
    if (faults_.HostCallFails("QueryComponent")) return nullptr;
    VWSdk::IComponent* raw = inner_.QueryComponent(id);
    // Components of other kinds go back unwrapped: the query for them is counted, their own calls
    // are not.
    if (raw == nullptr || !(id == VWSdk::ILightingDeviceData::kInterfaceId)) return raw;
    // The downcast from IComponent relies on the id comparison above.
    auto component =
        VWSdk::ComponentPtr<VWSdk::ILightingDeviceData>::Adopt(static_cast<VWSdk::ILightingDeviceData*>(raw));
    // The wrapper refers to this host's observer_, so it must be released before the host is
    // destroyed.
    return new FallibleDeviceData(inner_, faults_, observer_, std::move(component));
}

}  // namespace RGSyncSim
