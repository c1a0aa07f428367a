// Main-thread costs of the sync controller for drawings of 2,000 and 20,000
// Lighting Devices: the idle tick with nothing to do, the preparation of a
// run (extraction result in, field hashes, change detection) and the
// processing of a finished run (new fixture states saved).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/ivw_host.h"
#include "rig/reported_devices.h"
#include "state/document_sync_config_store.h"
#include "support/manual_sync_clock.h"
#include "sync/apply_outcomes.h"
#include "sync/local_changes.h"
#include "sync/sync_controller.h"

namespace RGSync {
namespace {

std::vector<FixturePayload> Drawing(int count) {
    return RGSyncBench::ReportedDrawing(count);
}

// Settings, drawing values and a fixed drawing; nothing is recorded, so
// iterations do not accumulate memory.
class BenchHost final : public IVWHost {
public:
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> values;
    std::vector<FixturePayload> devices;

    std::string GetDocumentIdentity() override { return "C:\\Shows\\Festival Main Stage.vwx"; }
    std::optional<std::string> ReadSetting(const std::string& key) override {
        const auto found = settings.find(key);
        if (found == settings.end()) return std::nullopt;
        return found->second;
    }
    void WriteSetting(const std::string& key, const std::string& value) override { settings[key] = value; }
    void ClearSetting(const std::string& key) override { settings[key].clear(); }
    std::optional<std::string> ReadDocumentValue(const std::string& name) override {
        const auto found = values.find(name);
        if (found == values.end() || found->second.empty()) return std::nullopt;
        return found->second;
    }
    void WriteDocumentValue(const std::string& name, const std::string& value) override {
        values[name] = value;
    }
    void ClearDocumentValues() override { values.clear(); }
    std::string PromptForText(const std::string&, const std::string& default_text) override {
        return default_text;
    }
    void ShowStatusMessage(const std::string&, int32_t) override {}
    void ShowSyncLog() override {}
    void ExpireStatusMessage() override {}
    void ClearPersistentStatusMessage() override {}
    std::unique_ptr<LightingDeviceExtraction> BeginLightingDeviceExtraction(const StringMap&,
                                                                            const ExpectedDeviceUuids&) override {
        return MakeFinishedExtraction(devices);
    }
    std::vector<std::string> ExtractAllLightingDeviceFieldNames() override { return {}; }
    ApplyResult ApplyFixtures(const std::vector<FixturePayload>&) override { return {}; }
};

// An enabled document whose stored states match its drawing.
void PrepareDocument(BenchHost& host, int count) {
    host.devices = Drawing(count);
    DocumentSyncConfig config;
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show";
    config.api_key = "key";
    config.cursor = "cursor-1";
    config.enabled = true;
    std::vector<FixturePayload> hashed = host.devices;
    AssignFieldHashes(hashed);
    config.fixture_states = BuildFixtureStates(hashed, 1'800'000'000);
    SaveDocumentSyncConfig(host, config);
    host.settings["known_field_catalog_last_sync_epoch"] = "1800000000";
}

// Waits for runs posted by the worker.
class Posted {
public:
    void Notify() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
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

// The steady state of an idle, ready, clean document: an "apply_wait" run is
// in flight and every tick finds nothing to start.
void BM_OnIdleNothingToDo(benchmark::State& state) {
    BenchHost host;
    PrepareDocument(host, static_cast<int>(state.range(0)));
    ManualSyncClock clock;
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool release = false;
    SyncControllerOptions options;
    options.clock = &clock;
    options.run_steps = [&](SyncRunResult&) {
        std::unique_lock<std::mutex> lock(gate_mutex);
        gate_changed.wait(lock, [&] { return release; });
    };
    {
        SyncController controller(host, options);
        controller.BeginSyncRun("apply_wait");
        for (auto _ : state) controller.OnIdle();
        {
            std::lock_guard<std::mutex> lock(gate_mutex);
            release = true;
        }
        gate_changed.notify_all();
    }
}
BENCHMARK(BM_OnIdleNothingToDo)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// For comparison: what a tick would cost if it loaded the whole configuration.
void BM_FullConfigurationLoad(benchmark::State& state) {
    BenchHost host;
    PrepareDocument(host, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(LoadDocumentSyncConfig(host));
}
BENCHMARK(BM_FullConfigurationLoad)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The preparation of an observing run with one edited device: configuration
// load, extraction result, field hashes, present set, change detection and
// the worker's launch. The run itself is cancelled at once and dropped.
void BM_BeginSyncRun(benchmark::State& state) {
    BenchHost host;
    PrepareDocument(host, static_cast<int>(state.range(0)));
    host.devices[7].fields["Purpose"] = "Spot";
    ManualSyncClock clock;
    Posted posted;
    SyncControllerOptions options;
    options.clock = &clock;
    options.run_steps = [](SyncRunResult&) { throw WorkerCancelled(); };
    options.on_result_posted = [&] { posted.Notify(); };
    SyncController controller(host, options);
    size_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        controller.BeginSyncRun("timer");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        posted.WaitFor(++runs);
        controller.CollectRunResult();
    }
}
BENCHMARK(BM_BeginSyncRun)->Arg(2000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main-thread part of one "apply_wait" cycle of a clean document (the
// long poll that keeps going while nothing happens): the run's preparation and
// the processing of its empty result. The wait on the service is not counted.
void BM_ApplyWaitCycle(benchmark::State& state) {
    BenchHost host;
    PrepareDocument(host, static_cast<int>(state.range(0)));
    ManualSyncClock clock;
    Posted posted;
    SyncControllerOptions options;
    options.clock = &clock;
    options.run_steps = [](SyncRunResult& result) { result.apply_wait.wait_timed_out = true; };
    options.on_result_posted = [&] { posted.Notify(); };
    SyncController controller(host, options);
    size_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        controller.BeginSyncRun("apply_wait");
        auto elapsed = std::chrono::steady_clock::now() - start;
        posted.WaitFor(++runs);
        start = std::chrono::steady_clock::now();
        controller.CollectRunResult();
        elapsed += std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(BM_ApplyWaitCycle)->Arg(2000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Only the controller's in-memory part of the preparation, on an extraction
// result it already holds: field hashes, present set and change detection.
void BM_ChangeDetection(benchmark::State& state) {
    BenchHost host;
    PrepareDocument(host, static_cast<int>(state.range(0)));
    const DocumentSyncConfig config = LoadDocumentSyncConfig(host);
    host.devices[7].fields["Purpose"] = "Spot";
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<FixturePayload> payloads = host.devices;
        state.ResumeTiming();
        AssignFieldHashes(payloads);
        const std::vector<std::string> present = CollectPresentUids(payloads);
        benchmark::DoNotOptimize(PresentSetChanged(present, config.fixture_states));
        benchmark::DoNotOptimize(FindLocallyChangedUids(payloads, config.fixture_states, false));
    }
}
BENCHMARK(BM_ChangeDetection)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The main-thread processing of a successful observing run: the states the
// worker recorded saved with the configuration.
void BM_ProcessRunResult(benchmark::State& state) {
    BenchHost host;
    PrepareDocument(host, static_cast<int>(state.range(0)));
    ManualSyncClock clock;
    SyncControllerOptions options;
    options.clock = &clock;
    SyncController controller(host, options);

    SyncRunResult finished;
    finished.success = true;
    finished.input.config = LoadDocumentSyncConfig(host);
    finished.input.document_identity = finished.input.config.document_identity;
    finished.input.trigger = "timer";
    finished.input.observe = true;
    finished.input.payloads = host.devices;
    AssignFieldHashes(finished.input.payloads);
    finished.config = finished.input.config;
    // The new states and their stored text, as the worker records them.
    RecordObservedStates(finished);

    for (auto _ : state) {
        state.PauseTiming();
        SyncRunResult result = finished;
        state.ResumeTiming();
        controller.ProcessRunResult(std::move(result), std::nullopt);
    }
}
BENCHMARK(BM_ProcessRunResult)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace RGSync
