/*
 * Tests one sync cycle against single failures. A first cycle without faults records the name of
 * each fallible call, and then the cycle is repeated with one call failing at a time. Every cycle
 * gets a new World from the same seed, so that a call number found in the first cycle points to
 * the same call in the later ones.
 */
#include <string>
#include <string_view>

#include "simulation.h"
#include "world.h"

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

SimulationOutcome RunTortureCall(uint64_t seed, int64_t call, const std::string& transport_fault,
                                 const SimulationOptions& options) {
    World world(seed, options);
    SimulationOutcome outcome = world.RunTortureCycle(call, TransportFaultNamed(transport_fault));
    outcome.runs = world.Runs();
    return outcome;
}

TortureOutcome RunTorture(uint64_t seed, const SimulationOptions& options) {
    SimulationOptions quiet = options;
    // Only the many cycles run here are silenced; RunTortureCall traces when called directly.
    quiet.trace = nullptr;
    TortureOutcome torture;
    std::vector<std::string> names;
    {
        World world(seed, quiet);
        const SimulationOutcome clean = world.RunTortureCycle(0, TransportFault::None);
        if (!clean.passed) {
            torture.clean_failure = clean.failure;
            return torture;
        }
        names = world.CycleCallNames();
    }
    torture.calls = static_cast<int64_t>(names.size());
    // Calls are numbered from 1, because 0 means that no call fails; names starts at 0, hence the
    // - 1 below.
    for (int64_t call = 1; call <= torture.calls; ++call) {
        const std::string& name = names[static_cast<size_t>(call - 1)];
        // The prefix in the recorded name is what tells a transport call, which has seven ways to
        // fail, from a host call, which has one.
        const bool transport = std::string_view(name).starts_with("transport ");
        const int kinds = transport ? kTransportFaultKinds : 1;
        for (int kind = 1; kind <= kinds; ++kind) {
            const std::string fault = transport ? FaultName(static_cast<TransportFault>(kind)) : "";
            const SimulationOutcome outcome = RunTortureCall(seed, call, fault, quiet);
            ++torture.cycles;
            if (!outcome.passed) torture.failures.push_back({call, name, fault, outcome.failure});
        }
    }
    return torture;
}

}  // namespace RGSyncSim
