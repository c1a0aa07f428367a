// The simulated Vectorworks at the size the plug-in must handle: 20,000
// Lighting Devices with 20 fields each.

#include <benchmark/benchmark.h>

#include "sdk/host.h"
#include "sim/sim_vectorworks.h"

namespace {

using VWSdk::ObjectHandle;

// Times building, searching, reading and saving a simulated drawing. Populate fills a simulator
// with devices whose uuids, layers and positions follow from their index. Drawing keeps one filled
// instance for the benchmarks that search, read or save it, while BM_BuildDrawing fills a new one
// in each iteration.
constexpr int kDevices = 20000;
constexpr int kFields = 20;

std::string Uuid(int i) { return "BENCH-" + std::to_string(i); }

void Populate(VWSim::SimVectorworks& sim) {
    sim.AddSymbolDefinition("Spot", {{{-1.0, -1.0, 0.0}, {1.0, 1.0, 2.0}}});
    sim.AddDesignLayer("Second");
    for (int i = 0; i < kDevices; ++i) {
        VWSim::LightingDeviceSpec spec;
        spec.uuid = Uuid(i);
        spec.layer = i % 2 == 0 ? "Design Layer-1" : "Second";
        spec.placement = {i * 10.0, 0.0, 500.0, 0.0};
        spec.parameters.push_back({"Symbol Name", "Spot"});
        // Counts from 1 because Symbol Name already takes one of the 20 places, leaving Field 1 to
        // Field 19.
        for (int f = 1; f < kFields; ++f) spec.parameters.push_back({"Field " + std::to_string(f), std::to_string(i)});
        sim.AddLightingDevice(spec);
    }
}

VWSim::SimVectorworks& Drawing() {
    // Filled on the first call, before the caller's timed loop. It is never deleted, so no
    // teardown of 20,000 devices runs at exit.
    static VWSim::SimVectorworks* sim = [] {
        auto* s = new VWSim::SimVectorworks;
        Populate(*s);
        return s;
    }();
    return *sim;
}

void BM_BuildDrawing(benchmark::State& state) {
    for (auto _ : state) {
        // Destroyed at the end of each iteration, so the time covers teardown as well as building.
        VWSim::SimVectorworks sim;
        Populate(sim);
        benchmark::DoNotOptimize(sim.ActiveDocument());
    }
}
BENCHMARK(BM_BuildDrawing)->Unit(benchmark::kMillisecond);

// The index the apply engine builds once per batch: search plus UUID query.
void BM_SearchWithUuids(benchmark::State& state) {
    auto& sim = Drawing();
    for (auto _ : state) {
        size_t found = 0;
        sim.Objects().ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](ObjectHandle o) {
            // Dereferenced without a test, which relies on Populate giving each device a uuid.
            found += sim.Objects().GetObjectUuid(o)->size();
        });
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchWithUuids)->Unit(benchmark::kMillisecond);

void BM_FindByUuid(benchmark::State& state) {
    auto& sim = Drawing();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sim.Objects().FindObjectByUuid(Uuid(i)));
        // 7919 shares no factor with 20,000, so the walk visits each device once before repeating,
        // and out of order: 0, 7919, 15838, 3757.
        i = (i + 7919) % kDevices;
    }
}
BENCHMARK(BM_FindByUuid);

// What extraction does: every field, the placement and the extents of every device.
void BM_ReadEveryDevice(benchmark::State& state) {
    auto& sim = Drawing();
    for (auto _ : state) {
        size_t bytes = 0;
        sim.Objects().ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](ObjectHandle o) {
            for (const auto& name : sim.Records().GetParameterNames(o)) bytes += sim.Records().ReadParameter(o, name).size();
            bytes += static_cast<size_t>(sim.Objects().GetEntityMatrix(o).offset.x);
            bytes += static_cast<size_t>(sim.Objects().GetBoundingCube(o).max.z);
        });
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadEveryDevice)->Unit(benchmark::kMillisecond);

void BM_SaveDrawingText(benchmark::State& state) {
    auto& sim = Drawing();
    for (auto _ : state) benchmark::DoNotOptimize(sim.DrawingText().size());
}
BENCHMARK(BM_SaveDrawingText)->Unit(benchmark::kMillisecond);

void BM_SaveAndOpenDrawing(benchmark::State& state) {
    auto& sim = Drawing();
    for (auto _ : state) {
        // Times saving and opening together; the difference from BM_SaveDrawingText approximates
        // the opening and the teardown of the second simulator.
        const std::string text = sim.DrawingText();
        VWSim::SimVectorworks reopened;
        reopened.OpenDrawingText(text);
        benchmark::DoNotOptimize(reopened.ActiveDocument());
    }
}
BENCHMARK(BM_SaveAndOpenDrawing)->Unit(benchmark::kMillisecond);

}  // namespace
