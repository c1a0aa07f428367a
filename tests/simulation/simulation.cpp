/*
 * Plays a seed or a regression case in a World of its own and adds the number of runs to the
 * outcome.
 */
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
    // Tested first, so a torture case ignores its script and faults fields; RunTortureCall fills
    // in the runs itself.
    if (regression.torture_call > 0)
        return RunTortureCall(regression.seed, regression.torture_call, regression.transport_fault,
                              TortureMode::Transient, options);
    World world(regression.seed, options);
    SimulationOutcome outcome =
        regression.script.empty() ? world.RunWorkload() : world.RunScript(regression.script, regression.faults);
    outcome.runs = world.Runs();
    return outcome;
}

}  // namespace RGSyncSim
