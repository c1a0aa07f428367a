// The longest host callback of the sliced work on the main thread, with the
// budget the controller gives a slice (12.6 ms: 13 ms less what it keeps for
// what follows a slice): the weekly field catalog of a drawing whose devices
// each list 44 Lighting Device data fields, and a walk of the drawing across
// a long run of other objects (rectangles, or pasted copies of a device)
// between two devices (with a budget in microseconds as second argument).
// The catalog also reports "first_ms", its first slice with no budget left
// (what a callback whose budget the reading spent still pays). Each reports
// "longest_ms", the longest slice seen (wall clock), "longest_cpu_ms", the
// longest in the thread's CPU time (what a loaded machine's preemptions
// leave out), and "slices", the slices one gathering took.

#include <benchmark/benchmark.h>
#include <time.h>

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

constexpr std::chrono::microseconds kSliceBudget{12600};

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

struct Longest {
    double wall_ms = 0;
    double cpu_ms = 0;
};

// One slice, timed into `longest`; true when the gathering is done.
template <class Gathering>
bool TimedSlice(Gathering& gathering, std::chrono::nanoseconds budget, Longest& longest) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = ThreadCpuMs();
    const bool done = gathering.ReadSlice(budget);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    longest.wall_ms = std::max(longest.wall_ms, took.count());
    longest.cpu_ms = std::max(longest.cpu_ms, ThreadCpuMs() - cpu_start);
    return done;
}

// Runs the slices to the end; the longest one and the count.
template <class Gathering>
void Slices(Gathering& gathering, std::chrono::nanoseconds budget, Longest& longest, double& slices) {
    for (bool done = false; !done;) {
        done = TimedSlice(gathering, budget, longest);
        ++slices;
    }
}

void ReportLongest(benchmark::State& state, const Longest& longest) {
    state.counters["longest_ms"] = longest.wall_ms;
    state.counters["longest_cpu_ms"] = longest.cpu_ms;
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
    Longest longest;
    Longest first;
    double slices = 0;
    for (auto _ : state) {
        auto catalog = RGSync::BeginSlicedFieldCatalog();
        slices = TimedSlice(*catalog, std::chrono::nanoseconds{0}, first) ? 0 : 1;
        Slices(*catalog, kSliceBudget, longest, slices);
        std::vector<std::string> names = catalog->TakeNames();
        benchmark::DoNotOptimize(names.data());
    }
    ReportLongest(state, {std::max(longest.wall_ms, first.wall_ms), std::max(longest.cpu_ms, first.cpu_ms)});
    state.counters["first_ms"] = first.wall_ms;
    state.counters["slices"] = slices;
}
BENCHMARK(BM_FieldCatalogSlices)->Args({2000, 44})->Args({20000, 44})->Args({50000, 44})->Args({20000, 8})->Unit(benchmark::kMillisecond);

// The reading of the benchmark rig (bench/rig) when the drawing changed
// under its walk until it listed its devices instead: "listing_ms" is the slice that takes the listing (one
// criteria search over the whole drawing), "longest_ms" the longest of the
// slices that read the listed devices.
void BM_ListedReadingSlices(benchmark::State& state) {
    const auto sim = RGSyncBench::BuildLightingRig(static_cast<int>(state.range(0)), true);
    VWSdk::ScopedCurrentHost current(sim.get());
    const RGSync::StringMap mapping = RGSyncBench::RigFieldMapping();
    Longest longest;
    Longest listing;
    double slices = 0;
    for (auto _ : state) {
        auto reading = RGSync::BeginSlicedLightingDeviceExtraction(mapping, nullptr);
        bool done = reading->ReadSlice(std::chrono::nanoseconds{0});
        for (int restart = 0; restart < 4 && !done; ++restart) {
            reading->NoteDrawingChanged();
            done = restart < 3 ? reading->ReadSlice(std::chrono::nanoseconds{0})
                               : TimedSlice(*reading, std::chrono::nanoseconds{0}, listing);
        }
        slices = 0;
        if (!done) Slices(*reading, kSliceBudget, longest, slices);
        std::vector<RGSync::FixturePayload> payloads = reading->TakePayloads();
        if (payloads.size() != static_cast<size_t>(state.range(0))) state.SkipWithError("a device was not read");
        benchmark::DoNotOptimize(payloads.data());
    }
    ReportLongest(state, longest);
    state.counters["listing_ms"] = listing.wall_ms;
    state.counters["listing_cpu_ms"] = listing.cpu_ms;
    state.counters["slices"] = slices;
}
BENCHMARK(BM_ListedReadingSlices)->Arg(2000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The catalog of the same drawing when the device a slice ended at is gone
// before each of the first slices (the user deletes it): four slices of one
// device each, every one followed by the deletion of the device it ended
// at, then the slices to the end with the controller's budget.
void BM_FieldCatalogAfterDeletedDevices(benchmark::State& state) {
    Longest longest;
    double slices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto sim = CatalogDrawing(static_cast<int>(state.range(0)), 44);
        VWSdk::ScopedCurrentHost current(sim.get());
        const std::vector<VWSdk::ObjectHandle> devices = sim->LightingDevices();
        state.ResumeTiming();
        auto catalog = RGSync::BeginSlicedFieldCatalog();
        slices = 0;
        for (size_t deleted = 0; deleted < 4; ++deleted) {
            Longest ignored;
            TimedSlice(*catalog, std::chrono::nanoseconds{0}, ignored);
            ++slices;
            sim->Objects().DeleteObject(devices[deleted]);  // the device the slice ended at
            catalog->NoteDrawingChanged();
        }
        Slices(*catalog, kSliceBudget, longest, slices);
        std::vector<std::string> names = catalog->TakeNames();
        benchmark::DoNotOptimize(names.data());
    }
    ReportLongest(state, longest);
    state.counters["slices"] = slices;
}
BENCHMARK(BM_FieldCatalogAfterDeletedDevices)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The catalog of a drawing of 20,000 Lighting Devices: 10,000 on a layer,
// and a pasted copy of each (sharing its UUID) on a layer before it, with
// the controller's budget.
void BM_FieldCatalogCopiesAhead(benchmark::State& state) {
    const int originals = static_cast<int>(state.range(0)) / 2;
    auto sim = std::make_unique<VWSim::SimVectorworks>();
    sim->AddDesignLayer("Copies");
    sim->AddDesignLayer("Rig");
    for (const char* layer : {"Rig", "Copies"}) {
        for (int d = 0; d < originals; ++d) {
            VWSim::LightingDeviceSpec spec;
            spec.uuid = "BENCH-" + std::to_string(d);
            spec.layer = layer;
            spec.generate_geometry = false;
            spec.device_data = VWSim::SimFields{};
            for (int f = 0; f < 44; ++f) spec.device_data->push_back({"Field " + std::to_string(f), "x"});
            sim->AddLightingDevice(spec);
        }
    }
    VWSdk::ScopedCurrentHost current(sim.get());
    Longest longest;
    double slices = 0;
    for (auto _ : state) {
        auto catalog = RGSync::BeginSlicedFieldCatalog();
        slices = 0;
        Slices(*catalog, kSliceBudget, longest, slices);
        std::vector<std::string> names = catalog->TakeNames();
        benchmark::DoNotOptimize(names.data());
    }
    ReportLongest(state, longest);
    state.counters["slices"] = slices;
}
BENCHMARK(BM_FieldCatalogCopiesAhead)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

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
    Longest longest;
    double slices = 0;
    for (auto _ : state) {
        auto reading = RGSync::BeginSlicedLightingDeviceExtraction(mapping, nullptr);
        slices = 0;
        Slices(*reading, std::chrono::microseconds{state.range(1)}, longest, slices);
        std::vector<RGSync::FixturePayload> payloads = reading->TakePayloads();
        if (payloads.size() != 2) state.SkipWithError("the walk did not read both devices");
        benchmark::DoNotOptimize(payloads.data());
    }
    ReportLongest(state, longest);
    state.counters["slices"] = slices;
}

void BM_WalkSlicesAmongOtherObjects(benchmark::State& state) { WalkSlices(state, false); }
void BM_WalkSlicesAmongCopies(benchmark::State& state) { WalkSlices(state, true); }
// With the controller's budget, and with a budget of 1 ms, which the
// simulated host's run of 300,000 rectangles or copies exceeds (a real host
// is slower).
BENCHMARK(BM_WalkSlicesAmongOtherObjects)->Args({300000, 12600})->Args({300000, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkSlicesAmongCopies)->Args({300000, 12600})->Args({300000, 1000})->Unit(benchmark::kMillisecond);

}  // namespace
