/*
 * Plays one seed's workload in a World of its own and adds its run count.
 */
#include "simulation.h"

#include "world.h"

namespace RGSyncSim {

SimulationOutcome RunSimulation(uint64_t seed, const SimulationOptions& options) {
    World world(seed, options);
    SimulationOutcome outcome = world.RunWorkload();
    outcome.runs = world.Runs();
    return outcome;
}

}  // namespace RGSyncSim
