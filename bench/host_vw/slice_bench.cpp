// The longest host callback of the sliced work on the main thread, with the
// budget the controller gives a slice (14 ms): the weekly field catalog of a
// drawing whose devices each list 44 Lighting Device data fields, and a walk
// of the drawing across a long run of other objects (rectangles, or pasted
// copies of a device) between two devices (with a budget in ms as second argument). The catalog also
// reports "listing_ms", its first slice (the listing) with no budget left.
// Each reports "longest_ms", the longest slice seen, and
// "slices", the slices one gathering took.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/vw2026/lighting_device_extraction.h"
#include "rig/lighting_rig.h"
#include "sdk/current_host.h"
#include "sim/sim_vectorworks.h"

namespace {

constexpr std::chrono::milliseconds kSliceBudget{14};

// Runs the slices to the end; the longest one and the count.
template <class Gathering>
void Slices(Gathering& gathering, std::chrono::nanoseconds budget, double& longest_ms, double& slices) {
    for (bool done = false; !done;) {
        const auto start = std::chrono::steady_clock::now();
        done = gathering.ReadSlice(budget);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        longest_ms = std::max(longest_ms, took.count());
        ++slices;
    }
}

std::unique_ptr<VWSim::SimVectorworks> CatalogDrawing(int devices, int fields) {
    auto sim = std::make_unique<VWSim::SimVectorworks>();
    for (int d = 0; d < devices; ++d) {
        VWSim::LightingDeviceSpec spec;
        spec.uuid = "BENCH-" + std::to_string(d);
        spec.generate_geometry = false;
        spec.device_data = VWSim::SimFields{};
        for (int f = 0; f < fields; ++f) spec.device_data->push_back({"Field " + std::to_string(f), "x"});
        spec.parameters.push_back({"Channel", std::to_string(d + 1)});
        sim->AddLightingDevice(spec);
    }
    return sim;
}

void BM_FieldCatalogSlices(benchmark::State& state) {
    const auto sim = CatalogDrawing(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    VWSdk::ScopedCurrentHost current(sim.get());
    double longest_ms = 0;
    double slices = 0;
    double listing_ms = 0;
    for (auto _ : state) {
        auto catalog = RGSync::BeginSlicedFieldCatalog();
        // The first slice with no budget at all: the listing of the devices
        // alone, which a callback whose budget the reading spent still pays.
        const auto start = std::chrono::steady_clock::now();
        slices = catalog->ReadSlice(std::chrono::nanoseconds{0}) ? 0 : 1;
        const std::chrono::duration<double, std::milli> listing = std::chrono::steady_clock::now() - start;
        listing_ms = std::max(listing_ms, listing.count());
        Slices(*catalog, kSliceBudget, longest_ms, slices);
        std::vector<std::string> names = catalog->TakeNames();
        benchmark::DoNotOptimize(names.data());
    }
    state.counters["longest_ms"] = std::max(longest_ms, listing_ms);
    state.counters["listing_ms"] = listing_ms;
    state.counters["slices"] = slices;
}
BENCHMARK(BM_FieldCatalogSlices)->Args({2000, 44})->Args({20000, 44})->Args({50000, 44})->Args({20000, 8})->Unit(benchmark::kMillisecond);

// Two devices with `others` objects between them on one layer: rectangles,
// or pasted copies of the first device (which the walk steps over as well).
std::unique_ptr<VWSim::SimVectorworks> DrawingWithOthers(int others, bool copies) {
    auto sim = std::make_unique<VWSim::SimVectorworks>();
    const VWSdk::ObjectHandle layer = sim->FindLayer("Design Layer-1");
    VWSim::LightingDeviceSpec first;
    first.uuid = "BENCH-first";
    first.generate_geometry = false;
    first.parameters.push_back({"Channel", "1"});
    sim->AddLightingDevice(first);
    for (int o = 0; o < others; ++o) {
        if (copies) {
            sim->AddLightingDevice(first);
        } else {
            sim->AddRectangle(layer, {{0, 0, 0}, {1, 1, 0}});
        }
    }
    VWSim::LightingDeviceSpec last = first;
    last.uuid = "BENCH-last";
    sim->AddLightingDevice(last);
    return sim;
}

void WalkSlices(benchmark::State& state, bool copies) {
    const auto sim = DrawingWithOthers(static_cast<int>(state.range(0)), copies);
    VWSdk::ScopedCurrentHost current(sim.get());
    const RGSync::StringMap mapping = RGSyncBench::RigFieldMapping();
    double longest_ms = 0;
    double slices = 0;
    for (auto _ : state) {
        auto reading = RGSync::BeginSlicedLightingDeviceExtraction(mapping, nullptr);
        slices = 0;
        Slices(*reading, std::chrono::milliseconds{state.range(1)}, longest_ms, slices);
        std::vector<RGSync::FixturePayload> payloads = reading->TakePayloads();
        if (payloads.size() != 2) state.SkipWithError("the walk did not read both devices");
        benchmark::DoNotOptimize(payloads.data());
    }
    state.counters["longest_ms"] = longest_ms;
    state.counters["slices"] = slices;
}

void BM_WalkSlicesAmongOtherObjects(benchmark::State& state) { WalkSlices(state, false); }
void BM_WalkSlicesAmongCopies(benchmark::State& state) { WalkSlices(state, true); }
// With the controller's budget, and with a budget of 1 ms, which the
// simulated host's run of 300,000 rectangles or copies exceeds (a real host
// is slower).
BENCHMARK(BM_WalkSlicesAmongOtherObjects)->Args({300000, 14})->Args({300000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkSlicesAmongCopies)->Args({300000, 14})->Args({300000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
