/*
 * Implements the components that the simulated host hands to the plug-in: device data, file
 * identifier, message area and change notifier. CreateSimComponent picks the class by interface
 * identifier, and the SimComponent base supplies reference counting and access to the simulation.
 * Device data works in steps: Attach selects an object, SetFieldValue queues writes, and Commit
 * applies them. Fault settings in SimState can make several of these calls fail or refuse.
 */
#include "sim/sim_components.h"

#include <utility>
#include <vector>

namespace VWSim {

using VWSdk::HostError;
using VWSdk::ObjectHandle;

namespace {

// Two counts run side by side: references_ decides when the component is deleted, and
// live_component_references in the state sums up the references held on its components.
template <class Interface>
class SimComponent : public Interface {
public:
    // Counts the creator's reference, to match references_ starting at 1. After one AddRef both
    // stand one higher, and two Release calls bring them back down and delete the component.
    explicit SimComponent(const std::shared_ptr<SimState>& state) : state_(state) {
        ++state->live_component_references;
    }

    uint32_t AddRef() override {
        if (auto state = state_.lock()) ++state->live_component_references;
        return ++references_;
    }
    uint32_t Release() noexcept override {
        // When the simulation is already gone there is no shared count to lower, but the component
        // must still be able to delete itself.
        if (auto state = state_.lock()) --state->live_component_references;
        // The new count is kept in a local because references_ no longer exists after the delete.
        const uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // The simulation for the duration of one call.
    std::shared_ptr<SimState> Lock() {
        // The shared pointer keeps the state alive until the caller's copy goes out of scope, so
        // callers hold it for as long as they use references into the state.
        auto state = state_.lock();
        if (!state) throw HostError("The host has gone away.");
        return state;
    }

private:
    std::weak_ptr<SimState> state_;
    uint32_t references_ = 1;
};

// Keeps the id of the attached object and a queue of writes. Reads see the queue on top of the
// stored fields, but the drawing changes only in Commit.
class SimLightingDeviceData final : public SimComponent<VWSdk::ILightingDeviceData> {
public:
    using SimComponent::SimComponent;

    bool Attach(ObjectHandle object) override {
        auto state = Lock();
        // Reset before the checks, so a failed Attach leaves nothing attached and drops writes
        // queued for the previous object.
        pending_.clear();
        attached_ = 0;
        SimObject* o = state->Find(object);
        if (o == nullptr || o->kind != SimKind::PluginObject || !o->device_data) return false;
        attached_ = o->id;
        return true;
    }

    size_t GetFieldCount() override {
        auto state = Lock();
        // The fault is a countdown: a value of 2 makes the next two calls throw, and the third
        // works again.
        if (state->faults.field_list_failures > 0) {
            --state->faults.field_list_failures;
            throw HostError("Simulated failure listing the Lighting Device data.");
        }
        return Attached(*state).device_data->size();
    }

    std::string GetFieldName(size_t index) override {
        auto state = Lock();
        const SimFields& fields = *Attached(*state).device_data;
        if (index >= fields.size()) throw HostError("No Lighting Device data field at that index.");
        return fields[index].name;
    }

    std::string GetFieldValue(const std::string& name, int32_t cell, int32_t mode) override {
        CheckSelectors(cell, mode);
        auto state = Lock();
        if (state->faults.field_read_failures > 0) {
            --state->faults.field_read_failures;
            throw HostError("Simulated failure reading Lighting Device data.");
        }
        SimObject& object = Attached(*state);
        std::string value = state->ReadField(object, *object.device_data, name, FieldStore::DeviceData);
        // The whole queue is searched without stopping, so the latest write wins: after setting a
        // field to "1" and then "2", the read gives "2".
        for (const auto& [pending_name, pending_value] : pending_) {
            if (pending_name == name) value = pending_value;
        }
        return value;
    }

    void SetFieldValue(const std::string& name, const std::string& value, int32_t cell,
                       int32_t mode) override {
        CheckSelectors(cell, mode);
        auto state = Lock();
        SimObject& object = Attached(*state);
        // The result is not used here. The stored field keeps its value until Commit, which looks
        // the field up again.
        state->CheckedWriteTarget(object, *object.device_data, name, FieldStore::DeviceData);
        pending_.emplace_back(name, value);
    }

    bool Commit() override {
        auto state = Lock();
        SimObject& object = Attached(*state);
        std::vector<std::pair<std::string, std::string>> writes;
        // Emptied before the fault checks, so a commit that throws or refuses loses its writes and
        // a second Commit has nothing to apply. If Attached throws first, the queue is kept.
        writes.swap(pending_);
        if (state->faults.device_data_commit_throws)
            throw HostError("Simulated failure committing Lighting Device data.");
        if (state->faults.device_data_refuses_commit) return false;
        // Applied in the order they were queued, so the last write to a field stays. Names with no
        // matching field are skipped.
        for (const auto& [name, value] : writes) {
            if (SimField* field = FindField(*object.device_data, name)) {
                state->StoreWrite(object, *field, value, FieldStore::DeviceData);
            }
        }
        return true;
    }

private:
    static void CheckSelectors(int32_t cell, int32_t mode) {
        if (cell != VWSdk::kDeviceFieldCell || mode != VWSdk::kDeviceFieldMode) {
            throw HostError("The simulated Lighting Device data serves the whole device only (0, -2).");
        }
    }
    // Looks the object up by id on every call, because it may have been removed or have lost its
    // device data since Attach.
    SimObject& Attached(SimState& state) {
        SimObject* object = state.Find(attached_);
        if (object == nullptr || !object->device_data)
            throw HostError("The Lighting Device data is not attached.");
        return *object;
    }

    uint64_t attached_ = 0;
    std::vector<std::pair<std::string, std::string>> pending_;
};

// The path lives in the component itself and neither method calls Lock(), so both keep working
// after the simulation has ended.
class SimFileIdentifier final : public SimComponent<VWSdk::IFileIdentifier> {
public:
    using SimComponent::SimComponent;
    std::string GetPathText() override { return path_; }
    void SetPathText(const std::string& path) override { path_ = path; }

private:
    std::string path_;
};

class SimMessageArea final : public SimComponent<VWSdk::IMessageArea> {
public:
    using SimComponent::SimComponent;
    void SetMessage(const std::string& text) override {
        auto state = Lock();
        state->message_bar = text;
        state->message_history.push_back(text);
        state->NoteChange();
    }
};

class SimChangeNotifier final : public SimComponent<VWSdk::IObjectChangeNotifier> {
public:
    using SimComponent::SimComponent;
    // The temporary pointer from Lock() lives until the end of the statement, which covers the
    // push_back. The handle is recorded without checking it.
    void NotifyObjectChanged(ObjectHandle object) override { Lock()->change_notifications.push_back(object); }
};

}  // namespace

// The new component starts with one reference, which the caller must Release. A component switched
// off by a fault setting gives nullptr, just like an unknown identifier.
VWSdk::IComponent* CreateSimComponent(const std::shared_ptr<SimState>& state, const VWSdk::InterfaceId& id) {
    if (id == VWSdk::ILightingDeviceData::kInterfaceId) {
        if (state->faults.device_data_component_missing) return nullptr;
        return new SimLightingDeviceData(state);
    }
    if (id == VWSdk::IFileIdentifier::kInterfaceId) {
        if (state->faults.file_identifier_missing) return nullptr;
        return new SimFileIdentifier(state);
    }
    if (id == VWSdk::IMessageArea::kInterfaceId) return new SimMessageArea(state);
    if (id == VWSdk::IObjectChangeNotifier::kInterfaceId) return new SimChangeNotifier(state);
    return nullptr;
}

}  // namespace VWSim
