// One edit cycle of a synced drawing of 2,000, 20,000 and 50,000 Lighting Devices,
// through the real adapter on the simulated Vectorworks: a device is edited,
// the idle tick starts the edit run, the idle ticks that follow read the
// drawing in slices until the worker starts, the worker runs a service that
// answers at once, and the next idle tick processes its result (fixture
// states stored). Only main-thread time is counted.
//
// Reported per cycle (CPU time of the main thread, in milliseconds):
//   longest_slice_ms  the longest single host callback (an idle tick)
//   longest_start_ms  the longest tick that started the edit run (the
//                     configuration and a first slice of the walk through
//                     the drawing)
//   longest_processing_ms  the longest tick that processed a run's result
//                     (the fixture states stored)
//   later_processing_ms  the same without the first cycle, whose tick also
//                     pays for the first copies of the stored table in this
//                     process (memory the host and the plug-in then reuse)
//   main_total_ms     every main-thread callback of the cycle together
//   host_calls_ms     the part spent inside IVWHost calls (the adapter with
//                     its extraction, and the host's own stores)
//   extraction_ms     of which the drawing's reading, all slices together
//                     (host calls and the adapter's own reading rules)
//   ticks             idle ticks per cycle (the slices among them)
//   plugin_ms         main_total_ms - host_calls_ms: the controller's own work
//   first_sync_longest_ms  the longest single callback of the document's
//                     first sync (before the cycles): its first observation
//                     walks the drawing in slices, and its table of fixture
//                     states is stored
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/vw2026/vw2026_host_adapter.h"
#include "log/sync_log.h"
#include "rig/lighting_rig.h"
#include "sdk/current_host.h"
#include "sim/sim_vectorworks.h"
#include "state/document_sync_config_store.h"
#include "support/manual_sync_clock.h"
#include "sync/sync_controller.h"

namespace RGSync {
namespace {

using RGSyncBench::PlainField;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Forwards to the adapter and adds up the thread CPU time spent in its calls.
class TimedHost final : public IVWHost {
    template <typename Call>
    auto Timed(Call call) {
        struct Add {
            double& total;
            double start;
            ~Add() { total += ThreadCpuSeconds() - start; }
        } add{seconds, ThreadCpuSeconds()};
        return call();
    }

public:
    explicit TimedHost(IVWHost& inner) : inner_(inner) {}
    double seconds = 0;
    double extraction_seconds = 0;  // the part of `seconds` spent extracting

    std::string GetDocumentIdentity() override {
        return Timed([&] { return inner_.GetDocumentIdentity(); });
    }
    std::optional<std::string> ReadSetting(const std::string& key) override {
        return Timed([&] { return inner_.ReadSetting(key); });
    }
    void WriteSetting(const std::string& key, const std::string& value) override {
        Timed([&] { inner_.WriteSetting(key, value); });
    }
    void ClearSetting(const std::string& key) override {
        Timed([&] { inner_.ClearSetting(key); });
    }
    std::optional<std::string> ReadDocumentValue(const std::string& name) override {
        return Timed([&] { return inner_.ReadDocumentValue(name); });
    }
    void WriteDocumentValue(const std::string& name, const std::string& value) override {
        Timed([&] { inner_.WriteDocumentValue(name, value); });
    }
    void ClearDocumentValues() override {
        Timed([&] { inner_.ClearDocumentValues(); });
    }
    std::string PromptForText(const std::string& label, const std::string& default_text) override {
        return Timed([&] { return inner_.PromptForText(label, default_text); });
    }
    void ShowStatusMessage(const std::string& text, int32_t kind) override {
        Timed([&] { inner_.ShowStatusMessage(text, kind); });
    }
    void ShowSyncLog() override {
        Timed([&] { inner_.ShowSyncLog(); });
    }
    void ExpireStatusMessage() override {
        Timed([&] { inner_.ExpireStatusMessage(); });
    }
    void ClearPersistentStatusMessage() override {
        Timed([&] { inner_.ClearPersistentStatusMessage(); });
    }
    std::unique_ptr<LightingDeviceExtraction> BeginLightingDeviceExtraction(
        const StringMap& mapping, const ExpectedDeviceUuids& expected) override;
    std::vector<std::string> ExtractAllLightingDeviceFieldNames() override {
        return Timed([&] { return inner_.ExtractAllLightingDeviceFieldNames(); });
    }
    ApplyResult ApplyFixturesToDocument(const std::vector<FixturePayload>& payloads,
                                        const std::string& document_binding) override {
        return Timed([&] { return inner_.ApplyFixturesToDocument(payloads, document_binding); });
    }
    ApplyResult ApplyFixtures(const std::vector<FixturePayload>& payloads) override {
        return Timed([&] { return inner_.ApplyFixtures(payloads); });
    }

    // Adds the time of a call to the host's totals and to the extraction's.
    template <typename Call>
    auto TimedExtraction(Call call) {
        const double before = seconds;
        struct Add {
            TimedHost& host;
            double before;
            ~Add() { host.extraction_seconds += host.seconds - before; }
        } add{*this, before};
        return Timed(call);
    }

private:
    IVWHost& inner_;
};

// The adapter's extraction with every slice timed as a host call.
class TimedExtraction final : public LightingDeviceExtraction {
public:
    TimedExtraction(TimedHost& host, std::unique_ptr<LightingDeviceExtraction> inner)
        : host_(host), inner_(std::move(inner)) {}
    bool ReadSlice(std::chrono::nanoseconds budget) override {
        return host_.TimedExtraction([&] { return inner_->ReadSlice(budget); });
    }
    void NoteDrawingChanged() override { inner_->NoteDrawingChanged(); }
    std::vector<FixturePayload> TakePayloads() override { return inner_->TakePayloads(); }

private:
    TimedHost& host_;
    std::unique_ptr<LightingDeviceExtraction> inner_;
};

std::unique_ptr<LightingDeviceExtraction> TimedHost::BeginLightingDeviceExtraction(
    const StringMap& mapping, const ExpectedDeviceUuids& expected) {
    auto inner = TimedExtraction([&] { return inner_.BeginLightingDeviceExtraction(mapping, expected); });
    return std::make_unique<RGSync::TimedExtraction>(*this, std::move(inner));
}

// Counts posted runs and lets the main thread wait for them.
class Posted {
public:
    void Notify() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    void WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t count_ = 0;
};

void BM_EditCycle(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    const bool focus_regained = state.range(1) != 0;
    double longest_collect_and_start = 0;
    auto sim = RGSyncBench::BuildLightingRig(devices, /*with_identity_records=*/false);
    VWSdk::ScopedCurrentHost current(sim.get());
    SyncLog log;
    VW2026HostAdapter adapter([] { return std::chrono::steady_clock::now().time_since_epoch(); }, log);
    TimedHost host(adapter);

    DocumentSyncConfig config;
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show";
    config.api_key = "key";
    config.enabled = true;
    config.vw_field_mapping = RGSyncBench::RigFieldMapping();
    SaveDocumentSyncConfig(host, config);
    host.WriteSetting("known_field_catalog_last_sync_epoch", "1800000000");

    ManualSyncClock clock;
    Posted posted;
    SyncControllerOptions options;
    options.clock = &clock;
    // A service that answers at once: observation accepted, nothing to apply.
    options.run_steps = [](SyncRunResult& result) {
        result.apply_sync_run_id = result.input.sync_run_id;
        result.apply_wait.wait_timed_out = true;
    };
    options.on_result_posted = [&] { posted.Notify(); };
    SyncController controller(host, options);

    // The baseline: a document_open run, then the observation of the whole
    // drawing that follows it, read and processed on idle ticks.
    double first_sync_longest = 0;
    auto first_sync_callback = [&](auto&& body) {
        const double start = ThreadCpuSeconds();
        body();
        first_sync_longest = std::max(first_sync_longest, ThreadCpuSeconds() - start);
    };
    first_sync_callback([&] { controller.OnDocumentOpened(); });
    double first_sync_focus = 0, first_sync_focus_reading = 0;
    bool focus_done = false;
    while (!controller.Schedule().document_ready) {
        // The first observation (the second run) has answered: the user
        // comes back to the drawing before an idle tick collects it.
        if (focus_regained && !focus_done && posted.Count() >= 2) {
            focus_done = true;
            const double start = ThreadCpuSeconds();
            const double reading_before = host.extraction_seconds;
            controller.OnFocusGained();
            first_sync_focus = ThreadCpuSeconds() - start;
            first_sync_focus_reading = host.extraction_seconds - reading_before;
            continue;
        }
        first_sync_callback([&] { controller.OnIdle(); });
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    // The tick that made the document ready started a further run (an apply
    // wait, or an observation while the clock is young): it is read and run
    // to its end, so that every cycle begins as each cycle leaves it, with
    // the run its last tick started answered and not yet collected.
    while (controller.RunBeingPrepared() || controller.RunInProgress()) {
        if (controller.RunBeingPrepared()) {
            controller.OnIdle();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    const std::vector<VWSdk::ObjectHandle> objects = sim->LightingDevices();
    double longest = 0, longest_start = 0, longest_processing = 0, later_processing = 0;
    double total = 0, in_host = 0, in_extraction = 0;
    int cycles = 0;
    int ticks = 0;
    for (auto _ : state) {
        const VWSdk::ObjectHandle edited = objects[static_cast<size_t>(cycles) % objects.size()];
        sim->Records().WriteParameter(edited, PlainField(3), "edit-" + std::to_string(cycles));
        clock.AdvanceSeconds(1);

        double cycle_longest = 0, cycle_total = 0;
        const double host_before = host.seconds;
        const double extraction_before = host.extraction_seconds;
        auto callback = [&](auto&& body) {
            const double start = ThreadCpuSeconds();
            body();
            const double spent = ThreadCpuSeconds() - start;
            cycle_longest = std::max(cycle_longest, spent);
            cycle_total += spent;
            return spent;
        };
        callback([&] { controller.OnDrawingEdited("vw_edit"); });
        const size_t runs = posted.Count();
        // Starts the edit run: its first slice.
        longest_start = std::max(longest_start, callback([&] { controller.OnIdle(); }));
        ++ticks;
        while (controller.RunBeingPrepared()) {
            callback([&] { controller.OnIdle(); });  // the further slices, the worker at the last
            ++ticks;
        }
        posted.WaitFor(runs + 1);
        if (focus_regained) {
            // The user comes back to the drawing now: the callback collects
            // the edit run's result and starts the run of the focus, its
            // first slice with it. That run is read and run to its end.
            longest_collect_and_start = std::max(longest_collect_and_start, callback([&] { controller.OnFocusGained(); }));
            while (controller.RunBeingPrepared()) {
                callback([&] { controller.OnIdle(); });
                ++ticks;
            }
            posted.WaitFor(runs + 2);
        }
        // Processes its result.
        const double processing = callback([&] { controller.OnIdle(); });
        longest_processing = std::max(longest_processing, processing);
        if (cycles > 0) later_processing = std::max(later_processing, processing);
        ++ticks;
        longest = std::max(longest, cycle_longest);
        total += cycle_total;
        in_host += host.seconds - host_before;
        in_extraction += host.extraction_seconds - extraction_before;
        ++cycles;
        // The apply wait the last tick started answers at once here; its
        // result is collected by the next cycle's first tick.
        state.PauseTiming();
        while (controller.RunInProgress()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        state.ResumeTiming();
    }
    const double n = cycles > 0 ? cycles : 1;
    state.counters["longest_slice_ms"] = longest * 1e3;
    state.counters["longest_start_ms"] = longest_start * 1e3;
    state.counters["longest_processing_ms"] = longest_processing * 1e3;
    state.counters["later_processing_ms"] = later_processing * 1e3;
    state.counters["main_total_ms"] = total * 1e3 / n;
    state.counters["host_calls_ms"] = in_host * 1e3 / n;
    state.counters["extraction_ms"] = in_extraction * 1e3 / n;
    state.counters["plugin_ms"] = (total - in_host) * 1e3 / n;
    state.counters["ticks"] = ticks / n;
    state.counters["first_sync_longest_ms"] = first_sync_longest * 1e3;
    if (focus_regained) {
        state.counters["collect_and_start_ms"] = longest_collect_and_start * 1e3;
        state.counters["first_sync_focus_ms"] = first_sync_focus * 1e3;
        state.counters["first_sync_focus_reading_ms"] = first_sync_focus_reading * 1e3;
    }
}
// The second argument 1: the user comes back to the drawing (focus) once
// each edit run has answered, before an idle tick collects it.
BENCHMARK(BM_EditCycle)
    ->Args({2000, 0})
    ->Args({20000, 0})
    ->Args({50000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

}  // namespace
}  // namespace RGSync
