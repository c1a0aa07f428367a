// The longest main-thread callback of the menu commands Start Sync, Stop Sync
// and Reset Sync Configuration, for a drawing whose stored configuration holds
// 2,000, 20,000 or 50,000 fixture states, on the tests' host double. Each
// iteration sets up a fresh controller and document (not timed) and times the
// one command; the counter "longest_ms" is the longest of them,
// "identity_asks" the identity requests the command made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "rig/reported_devices.h"
#include "state/document_sync_config_store.h"
#include "support/fake_host.h"
#include "support/manual_sync_clock.h"
#include "sync/apply_outcomes.h"
#include "sync/local_changes.h"
#include "sync/sync_controller.h"

namespace RGSync {
namespace {

// A drawing of `count` devices whose stored states match it, synced or not.
std::unique_ptr<FakeHost> Document(int count, bool enabled) {
    auto host = std::make_unique<FakeHost>();
    host->document_identity = "C:\\Shows\\Festival Main Stage.vwx";
    host->devices_per_slice = 250;
    host->lighting_devices = RGSyncBench::ReportedDrawing(count);
    DocumentSyncConfig config;
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show";
    config.api_key = "key";
    config.cursor = "cursor-1";
    config.enabled = enabled;
    config.vw_field_mapping = {{"channel", "Channel"}};
    std::vector<FixturePayload> hashed = host->lighting_devices;
    AssignFieldHashes(hashed);
    config.fixture_states = BuildFixtureStates(hashed, 1'800'000'000);
    SaveDocumentSyncConfig(*host, config);
    host->settings["known_field_catalog_last_sync_epoch"] = "1800000000";
    host->setting_writes.clear();
    return host;
}

enum class Command { Start, Stop, Reset };

void BM_MenuCommand(benchmark::State& state, Command command) {
    const int count = static_cast<int>(state.range(0));
    double longest_ms = 0;
    int identity_asks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<FakeHost> host = Document(count, command != Command::Start);
        ManualSyncClock clock;
        SyncControllerOptions options;
        options.clock = &clock;
        options.run_steps = [](SyncRunResult&) {};
        options.disconnect = [](const DocumentSyncConfig&, const std::string&) {};
        auto controller = std::make_unique<SyncController>(*host, std::move(options));
        host->identity_requests = 0;
        state.ResumeTiming();

        const auto begin = std::chrono::steady_clock::now();
        switch (command) {
            case Command::Start: controller->StartSync(); break;
            case Command::Stop: controller->StopSync(); break;
            case Command::Reset: controller->ResetSync(); break;
        }
        const auto spent = std::chrono::steady_clock::now() - begin;

        state.PauseTiming();
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(spent).count());
        identity_asks = std::max(identity_asks, host->identity_requests);
        controller.reset();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest_ms;
    state.counters["identity_asks"] = identity_asks;
}

BENCHMARK_CAPTURE(BM_MenuCommand, StartSync, Command::Start)->Arg(2000)->Arg(20000)->Arg(50000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MenuCommand, StopSync, Command::Stop)->Arg(2000)->Arg(20000)->Arg(50000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MenuCommand, ResetSync, Command::Reset)->Arg(2000)->Arg(20000)->Arg(50000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace RGSync
