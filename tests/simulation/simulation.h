#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace RGSyncSim {

struct SimulationOptions {
    int32_t steps = 60;             // workload steps with faults
    int32_t settle_ticks = 60;      // idle ticks after the faults stop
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

}  // namespace RGSyncSim
