// The seeded simulation of the whole sync loop. Each seed draws a workload
// and faults, runs them against the real controller, adapter and apply
// engine over the simulated Vectorworks and an in-memory desktop service,
// and checks the loop's invariants after every step and once it has settled.
//
//   test_simulation --seeds 1..2000        a range of seeds
//   test_simulation --seed 17 --trace      one seed, step by step
//   test_simulation --cases                the named regression cases
//   test_simulation --case NAME --trace    one of them, step by step
//   test_simulation --seed N --script "KIND;KIND;..." [--trace]
//                                          step kinds played in order, no faults
//   test_simulation --torture [--seed N]   every fallible call of one sync
//                                          cycle fails once, alone
//   test_simulation --torture --persistent [--seed N]
//                                          every fallible call of the cycle
//                                          fails, and every later call of its
//                                          name, until the faults stop
//   test_simulation --torture [--persistent] --seed N --fail-call K [--transport-fault F] --trace
//                                          one of those cycles, step by step
//
// Exit status 0 when every seed (every cycle) passed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "regression_cases.h"
#include "simulation.h"

namespace {

// Takes decimal digits only, so a sign, a space or an empty text is refused. At most 18 digits are
// let in, which keeps the value below 10^18 and the multiplication from overflowing. On a refusal
// `value` may already be changed: "12x" leaves 12 in it, so callers must not go on with it.
bool ParseNumber(std::string_view text, uint64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

int Usage(const char* program) {
    std::cerr << "usage: " << program
              << " (--seed N | --seeds FIRST..LAST | --seed-list N,N,...) [--trace] [--steps N]\n"
              << "       " << program << " (--cases | --case NAME) [--trace]\n"
              << "       " << program << " --seed N --script \"KIND;KIND;...\" [--trace]\n"
              << "       " << program
              << " --torture [--persistent] [--seed N] [--fail-call K [--transport-fault F]] [--trace]\n";
    // Status 2 tells a wrong command line apart from a failed simulation, which gives 1.
    return 2;
}

// The steady clock keeps the duration right when the system time is set during a run.
double SecondsSince(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

int RunTorture(const char* program, uint64_t seed, RGSyncSim::TortureMode mode,
               const RGSyncSim::SimulationOptions& options) {
    const auto began = std::chrono::steady_clock::now();
    const RGSyncSim::TortureOutcome outcome = RGSyncSim::RunTorture(seed, mode, options);
    const char* replay_mode = mode == RGSyncSim::TortureMode::Persistent ? " --persistent" : "";
    // When the cycle fails with no fault injected, the failures under faults would prove nothing
    // about the faults, so this one is reported alone and the summary is left out.
    if (!outcome.clean_failure.empty()) {
        std::cout << "torture seed " << seed << ": the cycle fails without faults: " << outcome.clean_failure
                  << "\n  replay: " << program << " --torture" << replay_mode << " --seed " << seed
                  << " --fail-call 0 --trace\n";
        return 1;
    }
    // Each failure prints the command that plays it again. The mode belongs in it, because the
    // same call number fails once or keeps failing depending on --persistent. The transport fault
    // is added only when there is one, since main refuses an empty name.
    for (const RGSyncSim::TortureFailure& failure : outcome.failures) {
        std::cout << "torture seed " << seed << " call " << failure.call << " (" << failure.call_name
                  << (failure.transport_fault.empty() ? "" : ", " + failure.transport_fault)
                  << ") FAILED: " << failure.failure << "\n  replay: " << program << " --torture" << replay_mode
                  << " --seed " << seed << " --fail-call " << failure.call
                  << (failure.transport_fault.empty() ? "" : " --transport-fault " + failure.transport_fault)
                  << " --trace\n";
    }
    std::cout << "torture seed " << seed << ": " << outcome.calls << " fallible calls, " << outcome.cycles
              << " cycles, " << outcome.failures.size() << " failed, " << SecondsSince(began) << " s\n";
    return outcome.failures.empty() ? 0 : 1;
}

// The named regression cases, or the one named `only`.
int RunCases(const char* program, const std::string& only, const RGSyncSim::SimulationOptions& options) {
    const auto began = std::chrono::steady_clock::now();
    size_t played = 0;
    size_t failed = 0;
    for (const RGSyncSim::RegressionCase& regression : RGSyncSim::RegressionCases()) {
        // An empty `only` lets every case through; otherwise the name must match exactly.
        if (!only.empty() && regression.name != only) continue;
        ++played;
        const RGSyncSim::SimulationOutcome outcome = RGSyncSim::RunCase(regression, options);
        if (outcome.passed) continue;
        ++failed;
        std::cout << "case " << regression.name << " (once found: " << regression.found
                  << ") FAILED: " << outcome.failure << "\n  replay: " << program << " --case " << regression.name
                  << " --trace\n";
    }
    // Without this check a mistyped name would end as "0 cases, 0 failed" with status 0 and look
    // like a pass.
    if (played == 0) {
        std::cerr << "no regression case is named '" << only << "'\n";
        return 2;
    }
    std::cout << played << " cases, " << failed << " failed, " << SecondsSince(began) << " s\n";
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // With no option at all, seeds 1 to 200 are run.
    uint64_t first = 1;
    uint64_t last = 200;
    bool trace = false;
    bool torture = false;
    bool persistent = false;
    bool one_call = false;
    uint64_t fail_call = 0;
    std::string transport_fault;
    std::vector<uint64_t> seed_list;
    bool cases = false;
    std::vector<std::string> script;
    std::string case_name;
    RGSyncSim::SimulationOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The following argument is looked at before it is known whether the option takes a value;
        // only the branches that use it advance `i`. At the end of the line it is empty, which the
        // options that need a value refuse.
        const std::string_view next = i + 1 < argc ? std::string_view(argv[i + 1]) : std::string_view();
        // The value is parsed inside the condition, so a missing or malformed number matches no
        // branch and ends in the usage text.
        if (arg == "--seed" && ParseNumber(next, first)) {
            last = first;
            ++i;
        } else if (arg == "--seed-list") {
            // Seeds kept as regression cases: N,N,...
            size_t start = 0;
            // The bound includes the size so that an empty last piece is seen and refused. For
            // "3,7" the pieces start at 0 and 2, then `start` becomes 4 and the loop ends; for
            // "3," the second piece is empty and the usage text is printed.
            while (start <= next.size()) {
                const size_t comma = std::min(next.find(',', start), next.size());
                uint64_t seed = 0;
                if (!ParseNumber(next.substr(start, comma - start), seed)) return Usage(argv[0]);
                seed_list.push_back(seed);
                start = comma + 1;
            }
            ++i;
        } else if (arg == "--seeds") {
            const size_t dots = next.find("..");
            // Both ends must be plain numbers and the range may not run backwards; "5..5" is a
            // range of one seed.
            if (dots == std::string_view::npos || !ParseNumber(next.substr(0, dots), first) ||
                !ParseNumber(next.substr(dots + 2), last) || last < first) {
                return Usage(argv[0]);
            }
            ++i;
        } else if (arg == "--steps") {
            uint64_t steps = 0;
            // The upper limit also makes the cast to int32_t below lossless.
            if (!ParseNumber(next, steps) || steps > 100000) return Usage(argv[0]);
            options.steps = static_cast<int32_t>(steps);
            ++i;
        } else if (arg == "--script" && !next.empty()) {
            // Splits like the seed list, but keeps empty pieces: "A;" yields "A" and an empty
            // kind.
            for (size_t start = 0; start <= next.size();) {
                const size_t semicolon = std::min(next.find(';', start), next.size());
                script.emplace_back(next.substr(start, semicolon - start));
                start = semicolon + 1;
            }
            ++i;
        } else if (arg == "--cases") {
            cases = true;
        } else if (arg == "--case" && !next.empty()) {
            // Naming a case also selects the cases mode, so --cases is not needed with it.
            cases = true;
            case_name = std::string(next);
            ++i;
        } else if (arg == "--torture") {
            torture = true;
        } else if (arg == "--persistent") {
            persistent = true;
        } else if (arg == "--fail-call" && ParseNumber(next, fail_call)) {
            // Kept as a flag of its own because 0 is accepted as a call number and could not stand
            // for "not given".
            one_call = true;
            ++i;
        } else if (arg == "--transport-fault" && !next.empty()) {
            transport_fault = std::string(next);
            ++i;
        } else if (arg == "--trace") {
            trace = true;
        } else {
            return Usage(argv[0]);
        }
    }
    if (trace) options.trace = &std::cout;
    // Checked after the loop, so that --persistent may come before --torture on the command line.
    if ((one_call || !transport_fault.empty() || persistent) && !torture) return Usage(argv[0]);
    const RGSyncSim::TortureMode mode =
        persistent ? RGSyncSim::TortureMode::Persistent : RGSyncSim::TortureMode::Transient;

    // From here the first mode that applies ends the program: the cases, then a script, then
    // torture, and last the seeds.
    if (cases) return torture ? Usage(argv[0]) : RunCases(argv[0], case_name, options);
    if (!script.empty()) {
        // A script is played as an unnamed-origin regression case on `first`, which is 1 unless
        // --seed or --seeds set it.
        const RGSyncSim::RegressionCase scripted{"script", "", first, script};
        const RGSyncSim::SimulationOutcome outcome = RGSyncSim::RunCase(scripted, options);
        std::cout << "script on seed " << first << ": " << (outcome.passed ? "passed" : "FAILED: " + outcome.failure)
                  << "\n";
        return outcome.passed ? 0 : 1;
    }
    // Without --fail-call the whole torture is run and summed up; with it, only the one cycle
    // below.
    if (torture && !one_call) return RunTorture(argv[0], first, mode, options);
    if (torture) {
        const RGSyncSim::SimulationOutcome outcome =
            RGSyncSim::RunTortureCall(first, static_cast<int64_t>(fail_call), transport_fault, mode, options);
        std::cout << "torture seed " << first << " call " << fail_call << ": "
                  << (outcome.passed ? "passed" : "FAILED: " + outcome.failure) << "\n";
        return outcome.passed ? 0 : 1;
    }

    // An explicit list takes the place of the range, so --seed and --seeds have no effect beside
    // --seed-list.
    if (seed_list.empty()) {
        for (uint64_t seed = first; seed <= last; ++seed) {
            seed_list.push_back(seed);
            if (seed == last) break;  // no wrap-around at the top of the range
        }
    }
    const auto began = std::chrono::steady_clock::now();
    uint64_t failed = 0;
    int64_t requests = 0;
    int64_t runs = 0;
    // A failing seed does not stop the others, and its runs and requests count in the totals as
    // well. Each failure prints the command that replays that seed alone.
    for (const uint64_t seed : seed_list) {
        const RGSyncSim::SimulationOutcome outcome = RGSyncSim::RunSimulation(seed, options);
        requests += outcome.requests;
        runs += outcome.runs;
        if (!outcome.passed) {
            ++failed;
            std::cout << "seed " << seed << " FAILED: " << outcome.failure << "\n  replay: " << argv[0]
                      << " --seed " << seed << " --trace\n";
        }
    }
    std::cout << seed_list.size() << " seeds, " << failed << " failed, " << runs << " runs, " << requests
              << " requests, " << SecondsSince(began) << " s\n";
    // One failed seed is enough for status 1, however many passed.
    return failed == 0 ? 0 : 1;
}
