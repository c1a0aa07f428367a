// The seeded simulation of the whole sync loop. Each seed draws a workload
// and faults, runs them against the real controller, adapter and apply
// engine over the simulated Vectorworks and an in-memory desktop service,
// and checks the loop's invariants after every step and once it has settled.
//
//   test_simulation --seeds 1..2000        a range of seeds
//   test_simulation --seed 17 --trace      one seed, step by step
//
// Exit status 0 when every seed passed.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "simulation.h"

namespace {

bool ParseNumber(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

int Usage(const char* program) {
    std::cerr << "usage: " << program << " (--seed N | --seeds FIRST..LAST) [--trace] [--steps N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t first = 1;
    uint64_t last = 200;
    bool trace = false;
    RGSyncSim::SimulationOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const std::string_view next = i + 1 < argc ? std::string_view(argv[i + 1]) : std::string_view();
        if (arg == "--seed" && ParseNumber(next, first)) {
            last = first;
            ++i;
        } else if (arg == "--seeds") {
            const size_t dots = next.find("..");
            if (dots == std::string_view::npos || !ParseNumber(next.substr(0, dots), first) ||
                !ParseNumber(next.substr(dots + 2), last) || last < first) {
                return Usage(argv[0]);
            }
            ++i;
        } else if (arg == "--steps") {
            uint64_t steps = 0;
            if (!ParseNumber(next, steps) || steps > 100000) return Usage(argv[0]);
            options.steps = static_cast<int32_t>(steps);
            ++i;
        } else if (arg == "--trace") {
            trace = true;
        } else {
            return Usage(argv[0]);
        }
    }
    if (trace) options.trace = &std::cout;

    const auto began = std::chrono::steady_clock::now();
    uint64_t failed = 0;
    int64_t requests = 0;
    int64_t runs = 0;
    for (uint64_t seed = first; seed <= last; ++seed) {
        const RGSyncSim::SimulationOutcome outcome = RGSyncSim::RunSimulation(seed, options);
        requests += outcome.requests;
        runs += outcome.runs;
        if (!outcome.passed) {
            ++failed;
            std::cout << "seed " << seed << " FAILED: " << outcome.failure << "\n  replay: " << argv[0]
                      << " --seed " << seed << " --trace\n";
        }
        if (seed == last) break;  // no wrap-around at the top of the range
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << (last - first + 1) << " seeds, " << failed << " failed, " << runs << " runs, " << requests
              << " requests, " << seconds << " s\n";
    return failed == 0 ? 0 : 1;
}
