// The apply engine at the size the plug-in must handle: a pull of 8
// field-update instructions (the pull limit) on a drawing of 20,000 Lighting
// Devices. The UUID index (one criteria search with a UUID query per device)
// is the part that grows with the drawing; the instructions themselves touch
// 8 objects. BM_HostSearchAndUuids is the simulation's own share of the
// index: the same search and UUID queries with nothing kept.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "apply/apply_driver.h"
#include "apply/lighting_device_index.h"
#include "sdk/host.h"
#include "sim/sim_vectorworks.h"

namespace {

constexpr int kDevices = 20000;
constexpr int kBatch = 8;

std::string Uuid(int i) { return "APPLY-BENCH-" + std::to_string(i); }

VWSim::SimVectorworks& Drawing() {
    static VWSim::SimVectorworks* sim = [] {
        auto* s = new VWSim::SimVectorworks;
        s->AddSymbolDefinition("Spot", {{{-1.0, -1.0, 0.0}, {1.0, 1.0, 2.0}}});
        for (int i = 0; i < kDevices; ++i) {
            VWSim::LightingDeviceSpec spec;
            spec.uuid = Uuid(i);
            spec.placement = {i * 10.0, 0.0, 500.0, 0.0};
            spec.parameters = {{"Symbol Name", "Spot"}, {"Channel", std::to_string(i + 1)}, {"Purpose", "Wash"},
                               {"Color", "L201"},       {"Position", "FOH"}};
            spec.records.push_back({"__Rigbinder Fixture Identity", {{"Fixture Sync ID", "F-" + std::to_string(i)}}});
            s->AddLightingDevice(spec);
        }
        return s;
    }();
    return *sim;
}

// Eight updates spread over the drawing; `round` alternates the values so
// that every iteration really writes, resets and reads back.
std::vector<RGSync::FixturePayload> Batch(int round) {
    std::vector<RGSync::FixturePayload> batch;
    for (int k = 0; k < kBatch; ++k) {
        const int i = k * (kDevices / kBatch) + 17;
        RGSync::FixturePayload payload;
        payload.instruction_id = "bench-" + std::to_string(k);
        payload.vectorworks_uid = Uuid(i);
        payload.rigbinder_fixture_id = "F-" + std::to_string(i);
        payload.operation = "update_fields";
        payload.values = {{"Channel", std::to_string(1000 + k + round % 2)},
                          {"Purpose", round % 2 == 0 ? "Spot" : "Wash"},
                          {"Color", "R02"}};
        payload.canonical_field_mapping = {{"channel", "Channel"}};
        batch.push_back(std::move(payload));
    }
    return batch;
}

void BM_ApplyEightFieldUpdates(benchmark::State& state) {
    VWSim::SimVectorworks& sim = Drawing();
    RGSync::ApplyEnvironment environment;
    environment.host = &sim;
    int round = 0;
    uint64_t applied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<RGSync::FixturePayload> batch = Batch(round++);
        state.ResumeTiming();
        const RGSync::ApplyResult result = RGSync::ApplyVectorworksFixtures(batch, environment);
        applied += CountOutcomes(result).applied;
        benchmark::DoNotOptimize(result);
    }
    state.counters["applied_per_call"] = benchmark::Counter(static_cast<double>(applied) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ApplyEightFieldUpdates)->Unit(benchmark::kMillisecond);

void BM_BuildLightingDeviceIndex(benchmark::State& state) {
    VWSim::SimVectorworks& sim = Drawing();
    std::unordered_set<std::string> wanted;
    for (const auto& payload : Batch(0)) wanted.insert(payload.vectorworks_uid);
    for (auto _ : state) {
        const RGSync::LightingDeviceIndex index = RGSync::BuildLightingDeviceIndex(sim, wanted);
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_BuildLightingDeviceIndex)->Unit(benchmark::kMillisecond);

void BM_HostSearchAndUuids(benchmark::State& state) {
    VWSim::SimVectorworks& sim = Drawing();
    VWSdk::IObjectService& objects = sim.Objects();
    for (auto _ : state) {
        size_t length = 0;
        objects.ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](VWSdk::ObjectHandle object) {
            const std::optional<std::string> uuid = objects.GetObjectUuid(object);
            length += uuid ? uuid->size() : 0;
        });
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_HostSearchAndUuids)->Unit(benchmark::kMillisecond);

// The instructions alone: the same batch against a drawing of only its 8
// devices, so that the index costs next to nothing.
void BM_EightFieldUpdatesOnly(benchmark::State& state) {
    static VWSim::SimVectorworks* small = [] {
        auto* s = new VWSim::SimVectorworks;
        s->AddSymbolDefinition("Spot", {{{-1.0, -1.0, 0.0}, {1.0, 1.0, 2.0}}});
        for (const auto& payload : Batch(0)) {
            VWSim::LightingDeviceSpec spec;
            spec.uuid = payload.vectorworks_uid;
            spec.parameters = {{"Symbol Name", "Spot"}, {"Channel", "1"}, {"Purpose", "Wash"}, {"Color", "L201"}};
            spec.records.push_back({"__Rigbinder Fixture Identity", {{"Fixture Sync ID", payload.rigbinder_fixture_id}}});
            s->AddLightingDevice(spec);
        }
        return s;
    }();
    RGSync::ApplyEnvironment environment;
    environment.host = small;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<RGSync::FixturePayload> batch = Batch(round++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(RGSync::ApplyVectorworksFixtures(batch, environment));
    }
}
BENCHMARK(BM_EightFieldUpdatesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
