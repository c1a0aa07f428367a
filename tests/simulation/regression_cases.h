#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RGSyncSim {

// A case that once found a fault, with a name and a line on what it found.
// A scripted case plays its steps (kinds of the workload's table, by name,
// as --script does) in order, without faults unless it asks for the seed's
// plan, so that it keeps covering its fault whatever the table's weights
// become. A case without a script plays the seed that found its fault: since
// the workload was redrawn (concern streams, one table) such a seed plays
// something else, and covers its fault only by chance. A torture case
// plays one cycle of the torture mode.
struct RegressionCase {
    const char* name;
    const char* found;
    uint64_t seed;
    std::vector<std::string> script = {};  // empty: the seed's drawn workload
    bool faults = false;              // a script under the seed's fault plan
    // Above 0: the seed's torture cycle with this one call failing (a
    // transport call with the fault named `transport_fault`), in place of
    // the workload.
    int64_t torture_call = 0;
    const char* transport_fault = "";
};

const std::vector<RegressionCase>& RegressionCases();

}  // namespace RGSyncSim
