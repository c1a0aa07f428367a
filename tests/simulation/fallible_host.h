#pragma once

#include <functional>
#include <memory>

#include "call_faults.h"
#include "sdk/host.h"

namespace RGSyncSim {

// The simulated Vectorworks as the plug-in reaches it (the current host),
// with every call counted by CallFaults and refused when it says so: a
// refused call raises HostError, or answers as the host answers a refusal
// where it has such an answer (false from a commit, no object from a
// creation, no component from a query). The simulation's own edits go to
// the simulated Vectorworks directly and are never refused.
class FallibleHost final : public VWSdk::IHost {
public:
    FallibleHost(VWSdk::IHost& inner, CallFaults& faults);
    ~FallibleHost() override;
    FallibleHost(const FallibleHost&) = delete;
    FallibleHost& operator=(const FallibleHost&) = delete;

    VWSdk::ISettingsService& Settings() override;
    VWSdk::IDocumentService& Document() override;
    VWSdk::IInterfaceService& Interface() override;
    VWSdk::IObjectService& Objects() override;
    VWSdk::IRecordService& Records() override;
    VWSdk::ILayerService& Layers() override;
    VWSdk::IComponent* QueryComponent(const VWSdk::InterfaceId& id) override;

    // Told of every call of the plug-in that changes an object (a parameter,
    // the placement, a variable, the device data, a deletion), with the
    // object, before the call changes it; not of refused calls.
    using ObjectWriteObserver = std::function<void(const char* call, VWSdk::ObjectHandle object)>;
    void ObserveObjectWrites(ObjectWriteObserver observer) { observer_ = std::move(observer); }

    struct Services;

private:
    VWSdk::IHost& inner_;
    CallFaults& faults_;
    ObjectWriteObserver observer_;
    std::unique_ptr<Services> services_;
};

}  // namespace RGSyncSim
