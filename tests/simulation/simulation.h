#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace RGSyncSim {

struct SimulationOptions {
    int32_t steps = 60;             // workload steps with faults
    int32_t settle_ticks = 60;      // rounds of idle ticks after the faults stop
    std::ostream* trace = nullptr;  // step-by-step account when set
};

struct SimulationOutcome {
    bool passed = true;
    std::string failure;  // the first broken invariant and the step it broke at
    int64_t requests = 0;
    int64_t runs = 0;
};

// Runs one seed: the workload and faults the seed draws, the checks after
// every step, then the settling and the final checks.
SimulationOutcome RunSimulation(uint64_t seed, const SimulationOptions& options);

struct RegressionCase;
// Plays one regression case (regression_cases.h).
SimulationOutcome RunCase(const RegressionCase& regression, const SimulationOptions& options);

// One failure of the torture mode: which call failed, and how to replay it.
struct TortureFailure {
    int64_t call = 0;
    std::string call_name;
    std::string transport_fault;  // empty for a host call
    std::string failure;
};

struct TortureOutcome {
    int64_t calls = 0;   // fallible calls of the cycle
    int64_t cycles = 0;  // cycles run with one failing call
    std::vector<TortureFailure> failures;
    std::string clean_failure;  // the cycle without faults failed
};

// How the chosen call of a torture cycle fails: alone (transient), or with
// every later call of the same name until the faults stop (persistent: a
// host or service that keeps refusing, then answers again).
enum class TortureMode { Transient, Persistent };

// The torture mode: counts the fallible calls of one whole sync cycle of the
// seed's drawing, then runs the cycle again once for every call, failing
// that call (a transport call once with each transport fault).
TortureOutcome RunTorture(uint64_t seed, TortureMode mode, const SimulationOptions& options);

// One cycle of the torture mode with call number `call` failing (for a
// transport call, with the transport fault named `transport_fault`).
SimulationOutcome RunTortureCall(uint64_t seed, int64_t call, const std::string& transport_fault, TortureMode mode,
                                 const SimulationOptions& options);

}  // namespace RGSyncSim
