// Reading again the targets of a pull (8 instructions, the most one pull
// takes) before an apply in a run during which the user edited the drawing:
// updates resolve their device by UUID, a creation walks the devices for its
// identity, as its apply does. On the host's main thread, inside the
// callback that applies.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apply/apply_driver.h"
#include "host/vw2026/instruction_targets.h"
#include "rig/lighting_rig.h"
#include "sdk/current_host.h"

namespace {

VWSim::SimVectorworks& Drawing(int devices) {
    static std::map<int, std::unique_ptr<VWSim::SimVectorworks>> drawings;
    auto& drawing = drawings[devices];
    if (!drawing) drawing = RGSyncBench::BuildLightingRig(devices, /*with_identity_records=*/true);
    return *drawing;
}

std::vector<RGSync::FixturePayload> Pull(int devices, bool with_creation) {
    std::vector<RGSync::FixturePayload> pull;
    for (int i = 0; i < 8; ++i) {
        RGSync::FixturePayload& payload = pull.emplace_back();
        payload.instruction_id = "ins-" + std::to_string(i);
        payload.vectorworks_uid = "BENCH-" + std::to_string((i * 7919) % devices);
        payload.operation = "update_fields";
    }
    if (with_creation) {
        pull.back().operation = "create_object";
        pull.back().vectorworks_uid = "NEW-1";
        pull.back().rigbinder_fixture_id = "RF-new";
    }
    return pull;
}

void ReadTargets(benchmark::State& state, bool with_creation) {
    const int devices = static_cast<int>(state.range(0));
    auto& sim = Drawing(devices);
    VWSdk::ScopedCurrentHost current(&sim);
    const RGSync::StringMap mapping = RGSyncBench::RigFieldMapping();
    const std::vector<RGSync::FixturePayload> pull = Pull(devices, with_creation);
    for (auto _ : state) {
        std::vector<RGSync::TargetReading> targets = RGSync::ReadInstructionTargets(sim, pull, mapping);
        benchmark::DoNotOptimize(targets.data());
    }
}

void BM_ReadTargetsOfEightUpdates(benchmark::State& state) { ReadTargets(state, false); }
void BM_ReadTargetsOfSevenUpdatesAndACreation(benchmark::State& state) { ReadTargets(state, true); }

// The whole callback of such a pull with a repair of an existing device:
// its targets read, then the apply. The apply either resolves the repair's
// identity again (a second walk of every device) or takes the target the
// reading resolved.
void CheckAndApply(benchmark::State& state, bool target_carried) {
    const int devices = static_cast<int>(state.range(0));
    auto& sim = Drawing(devices);
    VWSdk::ScopedCurrentHost current(&sim);
    const RGSync::StringMap mapping = RGSyncBench::RigFieldMapping();
    std::vector<RGSync::FixturePayload> pull = Pull(devices, false);
    RGSync::FixturePayload& repair = pull.back();
    repair.operation = "repair_object";
    repair.rigbinder_fixture_id = "RF-" + std::to_string(devices - 1);
    for (RGSync::FixturePayload& payload : pull) payload.values = {{RGSyncBench::PlainField(2), "Bench"}};
    RGSync::ApplyEnvironment environment;
    environment.host = &sim;
    uint64_t applied = 0;
    for (auto _ : state) {
        const std::vector<RGSync::TargetReading> targets = RGSync::ReadInstructionTargets(sim, pull, mapping);
        if (target_carried) repair.target_resolved_before_apply = targets.back().object;
        const RGSync::ApplyResult result = RGSync::ApplyVectorworksFixtures(pull, environment);
        applied += CountOutcomes(result).applied + CountOutcomes(result).already_current;
        benchmark::DoNotOptimize(result);
    }
    state.counters["carried_out_per_call"] =
        benchmark::Counter(static_cast<double>(applied) / static_cast<double>(state.iterations()));
}

void BM_CheckAndApplyWithRepairResolvedTwice(benchmark::State& state) { CheckAndApply(state, false); }
void BM_CheckAndApplyWithRepairResolvedOnce(benchmark::State& state) { CheckAndApply(state, true); }

BENCHMARK(BM_CheckAndApplyWithRepairResolvedTwice)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckAndApplyWithRepairResolvedOnce)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTargetsOfEightUpdates)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTargetsOfSevenUpdatesAndACreation)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
