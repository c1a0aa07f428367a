#pragma once

#include <functional>
#include <string>
#include <vector>

#include "reference_service/show_model.h"
#include "sim/sim_vectorworks.h"
#include "simulated_service.h"
#include "sync/sync_controller.h"

namespace RGSyncSim {

// What a checker may look at and how it reports a broken invariant.
struct CheckSight {
    VWSim::SimVectorworks& sim;
    RGSync::Reference::ReferenceShow& show;
    std::function<void(const std::string&)> fail;
    std::function<void(const std::string&)> trace;
    bool tracing = false;
};

// One invariant of the loop, with the state it needs, fed by the world's
// events. Each checker says in its own comment what it accepts and why.
class Checker {
public:
    explicit Checker(CheckSight& sight) : sight_(sight) {}
    virtual ~Checker() = default;
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // The user changed a field of an object carrying `uid`; `on_device` when
    // that object is the device the host finds for the UUID.
    virtual void UserWrote(const std::string& /*uid*/, const std::string& /*field*/, const std::string& /*value*/,
                           bool /*on_device*/) {}
    // The show queued a change of a field of its fixture `uid`.
    virtual void ShowQueued(const std::string& /*uid*/, const std::string& /*field*/, const std::string& /*value*/) {}
    // The device the host finds for `uid` is another object now (or one
    // that came back); `known_before` when the UUID had a device before.
    virtual void DeviceReplaced(const std::string& /*uid*/, bool /*known_before*/) {}
    // The user pasted a copy of a device, with its UUID.
    virtual void CopyPasted(const std::string& /*uid*/) {}
    // The plug-in may have forgotten what it applied (reset, a copy opened,
    // a restart while its outcomes could not be stored).
    virtual void MemoryLost() {}
    // The show's leases of these handed-out instructions ran out.
    virtual void LeasesRanOut(const std::vector<std::string>& /*instruction_ids*/) {}
    // A run finished on the job's thread (the world's worker lock held),
    // with the faults its requests met.
    virtual void RunFinished(const RGSync::SyncRunResult& /*result*/, const std::vector<MetFault>& /*faults*/) {}
    // A reading of the drawing (an observation on its way) began.
    virtual void ReadingBegun() {}
    // An apply batch is about to reach the drawing (the worker lock held),
    // and what it reported once it did.
    virtual void BatchStarting(const std::vector<RGSync::FixturePayload>& /*payloads*/) {}
    virtual void BatchApplied(const RGSync::ApplyResult& /*result*/) {}
    // The plug-in changed or deleted an object of the drawing.
    virtual void ObjectWritten(const char* /*call*/, VWSdk::ObjectHandle /*object*/) {}
    // After every step and settling round, and once the loop has settled
    // (the worker lock held).
    virtual void AfterStep() {}
    virtual void AtEnd() {}

protected:
    CheckSight& sight_;
};

}  // namespace RGSyncSim
