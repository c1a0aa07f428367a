#include "simulation.h"

#include "regression_cases.h"
#include "world.h"

namespace RGSyncSim {

SimulationOutcome RunSimulation(uint64_t seed, const SimulationOptions& options) {
    World world(seed, options);
    SimulationOutcome outcome = world.RunWorkload();
    outcome.runs = world.Runs();
    return outcome;
}

SimulationOutcome RunCase(const RegressionCase& regression, const SimulationOptions& options) {
    World world(regression.seed, options);
    SimulationOutcome outcome =
        regression.script.empty() ? world.RunWorkload() : world.RunScript(regression.script, regression.faults);
    outcome.runs = world.Runs();
    return outcome;
}

}  // namespace RGSyncSim
