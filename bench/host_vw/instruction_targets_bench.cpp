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

BENCHMARK(BM_ReadTargetsOfEightUpdates)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTargetsOfSevenUpdatesAndACreation)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
