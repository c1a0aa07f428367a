// The sync client's own costs: a full discovery scan with nothing listening,
// one handshake round trip to the fake desktop service on loopback, and the
// observation body of a large drawing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "service/http_transport.h"
#include "service/local_discovery.h"
#include "service/show_api_bodies.h"
#include "service/sync_service_client.h"
#include "support/fake_sync_service.h"
#include "support/loopback_ports.h"

namespace RGSync {
namespace {

// 513 candidates: a configured port outside the range where nothing listens
// (asked over HTTP), then the 512 ports of the range (reachability test only).
// scripts/bench.sh runs it in a private network, where nothing listens there.
void BM_DiscoveryScanNothingListening(benchmark::State& state) {
    const BoundLoopbackSocket nothing_there;
    const std::string base_url = nothing_there.base_url();
    for (auto _ : state) {
        const DiscoveryOutcome outcome = DiscoverLocalService(base_url, nullptr);
        if (outcome.status != DiscoveryStatus::NotFound) {
            state.SkipWithError("something answered in the discovery range");
            break;
        }
    }
    state.counters["candidates"] = static_cast<double>(BuildDiscoveryCandidates(base_url).size());
}
BENCHMARK(BM_DiscoveryScanNothingListening)->Unit(benchmark::kMillisecond)->UseRealTime();

DocumentSyncConfig ConfigFor(const FakeSyncService& service) {
    DocumentSyncConfig config;
    config.base_url = service.base_url();
    config.show_id = "show-1";
    config.api_key = "key-1";
    config.document_guid = "guid-1";
    config.document_identity = "ident-1";
    return config;
}

// Discovery on the configured port (one GET) and the handshake POST.
void BM_HandshakeRoundTrip(benchmark::State& state) {
    FakeSyncService service;
    service.Start();
    DocumentSyncConfig config = ConfigFor(service);
    const SyncServiceClient client;
    for (auto _ : state) {
        benchmark::DoNotOptimize(client.Handshake(config, nullptr));
    }
}
BENCHMARK(BM_HandshakeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One show-API POST without discovery, for comparison.
void BM_CommitRoundTrip(benchmark::State& state) {
    FakeSyncService service;
    service.Start();
    const DocumentSyncConfig config = ConfigFor(service);
    const SyncServiceClient client;
    for (auto _ : state) {
        benchmark::DoNotOptimize(client.CommitCandidates(config, "s-1", "run-1", "timer"));
    }
}
BENCHMARK(BM_CommitRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// An answer without end from the service, refused at the body limit: how
// long the refusal takes, and the process's peak resident size (run this
// benchmark alone for a figure of its own).
void BM_EndlessAnswerRefused(benchmark::State& state) {
    FakeSyncService service;
    service.Start();
    service.ScriptStream("/endless/", {}, StreamedBody{std::string(64 << 10, ' '), 0, {}});
    const std::string url = service.base_url() + "/endless/";
    for (auto _ : state) {
        try {
            SendHttpRequest("GET", url, "", "", kShowApiTimeouts);
            state.SkipWithError("the endless answer was accepted");
            break;
        } catch (const UserFacingSyncError&) {
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["limit_MB"] = static_cast<double>(kMaxHttpResponseBodyBytes) / (1 << 20);
}
BENCHMARK(BM_EndlessAnswerRefused)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<FixturePayload> DrawingPayloads(int count, int fields_each) {
    std::vector<FixturePayload> payloads(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        FixturePayload& payload = payloads[static_cast<size_t>(i)];
        const std::string n = std::to_string(i);
        payload.vectorworks_uid = "{6F9619FF-8B86-D011-B42D-" + std::string(12 - n.size(), '0') + n + "}";
        payload.rigbinder_fixture_id = "fx-" + n;
        payload.field_hash = std::to_string(14695981039346656037ULL - static_cast<unsigned long long>(i));
        for (int f = 0; f < fields_each; ++f) {
            payload.fields["Field " + std::to_string(f)] =
                f % 5 == 0 ? "Key \"warm\" / SL\n" + n : "value " + n;
        }
    }
    return payloads;
}

void BM_ObservationBody(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<FixturePayload> payloads = DrawingPayloads(count, static_cast<int>(state.range(1)));
    std::vector<std::string> present;
    std::unordered_set<std::string> changed;
    for (const FixturePayload& payload : payloads) {
        present.push_back(payload.vectorworks_uid);
        if (changed.size() < payloads.size() / 10) {
            changed.insert(payload.vectorworks_uid);
        }
    }
    DocumentSyncConfig config;
    config.document_guid = "guid-1";
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string body = WriteObservationBody(config, "s-1", "vw_timer_1", "vw_edit", "full", "12345",
                                                      payloads, present, changed);
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ObservationBody)->Args({20000, 20})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace RGSync
