#include <string>
#include <string_view>

#include "simulation.h"
#include "world.h"

// The torture mode's outcomes. Whatever call fails, transient or
// persistent, a host call or a transport call with any of its faults:
// - nothing escapes a host callback, and every status message is one of the
//   plug-in's sentences (the world's checks);
// - a run whose request met the fault does not end as a success, but for an
//   acknowledgement refused with a 4xx, which the plug-in drops for good and
//   says so (FaultsFailTheirRun);
// - no instruction reaches a drawing it was not pulled for; a drawing whose
//   file location the host keeps refusing goes by the untitled identity
//   (InstructionsReachTheirDrawing);
// - once the host and the service answer again the loop settles, every
//   instruction acknowledged, and the drawing and the show agree with no
//   edit lost (SettledAgreement, after the faults stop).

namespace RGSyncSim {
namespace {

// An empty name, as used for host calls, gives None.
TransportFault TransportFaultNamed(const std::string& name) {
    for (int kind = 1; kind <= kTransportFaultKinds; ++kind) {
        const auto fault = static_cast<TransportFault>(kind);
        if (name == FaultName(fault)) return fault;
    }
    return TransportFault::None;
}

}  // namespace

SimulationOutcome RunTortureCall(uint64_t seed, int64_t call, const std::string& transport_fault, TortureMode mode,
                                 const SimulationOptions& options) {
    World world(seed, options);
    SimulationOutcome outcome = world.RunTortureCycle(call, TransportFaultNamed(transport_fault), mode);
    outcome.runs = world.Runs();
    return outcome;
}

TortureOutcome RunTorture(uint64_t seed, TortureMode mode, const SimulationOptions& options) {
    SimulationOptions quiet = options;
    quiet.trace = nullptr;
    TortureOutcome torture;
    std::vector<std::string> names;
    {
        World world(seed, quiet);
        const SimulationOutcome clean = world.RunTortureCycle(0, TransportFault::None, mode);
        if (!clean.passed) {
            torture.clean_failure = clean.failure;
            return torture;
        }
        names = world.CycleCallNames();
    }
    torture.calls = static_cast<int64_t>(names.size());
    for (int64_t call = 1; call <= torture.calls; ++call) {
        const std::string& name = names[static_cast<size_t>(call - 1)];
        const bool transport = std::string_view(name).starts_with("transport ");
        const int kinds = transport ? kTransportFaultKinds : 1;
        for (int kind = 1; kind <= kinds; ++kind) {
            const std::string fault = transport ? FaultName(static_cast<TransportFault>(kind)) : "";
            const SimulationOutcome outcome = RunTortureCall(seed, call, fault, mode, quiet);
            ++torture.cycles;
            if (!outcome.passed) torture.failures.push_back({call, name, fault, outcome.failure});
        }
    }
    return torture;
}

}  // namespace RGSyncSim
