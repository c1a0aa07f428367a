// Stored-table and config-store costs for a drawing of 20,000 Lighting
// Devices, each with a 20-field field_hash.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/ivw_host.h"
#include "state/document_sync_config_store.h"
#include "state/fixture_states.h"

namespace RGSync {
namespace {

// Times the table's conversion to text and back, and a whole configuration saved to and loaded
// from a host that keeps everything in memory, so no disk or drawing access is counted. The input
// is built from the device index outside the timed loops: payloads become a state table, and the
// table becomes part of the configuration. The parse and load benchmarks first produce their input
// with the matching format or save function.
constexpr int kDevices = 20000;

// The number in the first group alone makes the UID unique. The last group repeats every 97
// devices: indexes 0 and 97 both end in 0, but start with 10000000 and 10000097.
FixturePayload RealisticPayload(int index) {
    FixturePayload payload;
    std::string uid("{");
    uid.append(std::to_string(10000000 + index)).append("-4F1C-4B7A-9D3E-2A6C8B1F0E");
    uid.append(std::to_string(index % 97)).append("}");
    payload.vectorworks_uid = uid;
    payload.channel = index + 1;
    payload.absolute_address = 1 + (index * 7) % 32768;
    const char* const names[] = {"Channel", "Unit Number", "Position", "Purpose", "Color", "Gobo 1", "Gobo 2",
                                 "Instrument Type", "Wattage", "Circuit Number", "Circuit Name", "Dimmer",
                                 "Universe", "DMX Address", "Focus", "Frame Size", "Weight", "Mode",
                                 "User Field 1", "Notes"};
    for (int f = 0; f < 20; ++f) {
        std::string value("value-");
        value.append(std::to_string(index * 20 + f));
        payload.fields[names[f]] = value;
    }
    // Must follow the loop, which would otherwise overwrite these with a different value for each
    // device; this way all devices share them.
    payload.fields["Purpose"] = "Wash";
    payload.fields["Position"] = "1st Electric";
    // One device in ten carries multi-line notes, as users type them.
    if (index % 10 == 0) payload.fields["Notes"] = "Check focus\nNew lamp\tfitted";
    // Comes last because the hash is taken from the payload as it stands; a field changed after
    // this line would not be reflected in it.
    payload.field_hash = ComputeFieldHash(payload);
    return payload;
}

FixtureStateTable RealisticTable() {
    FixtureStateTable table;
    table.reserve(kDevices);
    for (int i = 0; i < kDevices; ++i) {
        const FixturePayload payload = RealisticPayload(i);
        // emplace keeps the first entry when a key repeats, so the table reaches kDevices entries
        // only because the UIDs differ. The fixed time keeps the table the same from run to run.
        table.emplace(payload.vectorworks_uid, MakeFixtureState(payload, 1700000000));
    }
    return table;
}

// Just the settings and drawing values; the rest is never called here.
class MapHost : public IVWHost {
public:
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> values;

    std::string GetDocumentIdentity() override { return "C:\\Shows\\Festival Main Stage.vwx"; }
    std::optional<std::string> ReadSetting(const std::string& key) override {
        const auto found = settings.find(key);
        return found == settings.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void WriteSetting(const std::string& key, const std::string& value) override { settings[key] = value; }
    // Leaves the key in place with an empty value, and creates it when absent, so ReadSetting then
    // returns an empty string and not nullopt.
    void ClearSetting(const std::string& key) override { settings[key].clear(); }
    // Unlike ReadSetting, treats an empty value as absent.
    std::optional<std::string> ReadDocumentValue(const std::string& name) override {
        const auto found = values.find(name);
        return found == values.end() || found->second.empty() ? std::nullopt
                                                               : std::optional<std::string>(found->second);
    }
    void WriteDocumentValue(const std::string& name, const std::string& value) override { values[name] = value; }
    void ClearDocumentValues() override { values.clear(); }
    std::string PromptForText(const std::string&, const std::string& default_text) override { return default_text; }
    void ShowStatusMessage(const std::string&, int32_t) override {}
    void ShowSyncLog() override {}
    void ExpireStatusMessage() override {}
    void ClearPersistentStatusMessage() override {}
    std::unique_ptr<LightingDeviceExtraction> BeginLightingDeviceExtraction(const StringMap&,
                                                                            const ExpectedDeviceUuids&) override {
        return MakeFinishedExtraction({});
    }
    std::vector<std::string> ExtractAllLightingDeviceFieldNames() override { return {}; }
    ApplyResult ApplyFixtures(const std::vector<FixturePayload>&) override { return {}; }
};

DocumentSyncConfig RealisticConfig() {
    DocumentSyncConfig config;
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show-1";
    config.api_key = "0123456789abcdef0123456789abcdef";
    config.cursor = "cursor-12345";
    config.enabled = true;
    config.vw_field_mapping = {{"channel", "Channel"}, {"purpose", "Purpose"}, {"position", "Position"}};
    config.vw_known_fields = {"Channel", "Purpose", "Position", "Unit Number"};
    config.fixture_states = RealisticTable();
    return config;
}

void BM_FormatFixtureStates(benchmark::State& state) {
    const FixtureStateTable table = RealisticTable();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = FormatFixtureStates(table);
        // Each pass formats the same table, so the size of the last text stands for all of them
        // when the bytes processed are added up below.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["text_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_FormatFixtureStates)->Unit(benchmark::kMillisecond);

void BM_ParseFixtureStates(benchmark::State& state) {
    const std::string text = FormatFixtureStates(RealisticTable());
    for (auto _ : state) {
        // The table is destroyed at the end of each pass, so freeing its entries is part of the
        // measured time.
        FixtureStateTable table = ParseFixtureStates(text);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseFixtureStates)->Unit(benchmark::kMillisecond);

// All passes write to one host, so those after the first overwrite the values of the pass before;
// only the first fills empty maps.
void BM_SaveDocumentSyncConfig(benchmark::State& state) {
    const DocumentSyncConfig config = RealisticConfig();
    MapHost host;
    for (auto _ : state) SaveDocumentSyncConfig(host, config);
}
BENCHMARK(BM_SaveDocumentSyncConfig)->Unit(benchmark::kMillisecond);

void BM_LoadDocumentSyncConfig(benchmark::State& state) {
    MapHost host;
    // Without this save the host's maps would be empty and the loop would measure a load that
    // finds nothing stored. The reads return copies of the stored strings, so copying the large
    // table text counts too.
    SaveDocumentSyncConfig(host, RealisticConfig());
    for (auto _ : state) {
        DocumentSyncConfig config = LoadDocumentSyncConfig(host);
        benchmark::DoNotOptimize(config.fixture_states.size());
    }
}
BENCHMARK(BM_LoadDocumentSyncConfig)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace RGSync
