// Extraction of the drawing's Lighting Devices, as every observation runs it
// on the host's main thread: 20 mapped fields (four of them geometry) per
// device, half of the plain ones served by Lighting Device data, an identity
// record on every device. BM_HostShare makes the same host calls with no
// plug-in logic, and BM_PayloadConstructionOnly only builds the same result
// without a host, so that the plug-in's own cost can be told apart.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/fixture_payload.h"
#include "host/vw2026/lighting_device_extraction.h"
#include "sdk/host.h"
#include "sim/sim_vectorworks.h"

namespace {

using VWSdk::ObjectHandle;

constexpr int kPlainMappedFields = 16;
constexpr int kUnmappedParameters = 24;

std::string PlainField(int f) {
    return "Field " + std::to_string(f);
}
bool ServedByDeviceData(int f) {
    return f % 2 == 0;
}

RGSync::StringMap Mapping() {
    RGSync::StringMap mapping{{"x_coordinate", "X Location"}, {"y_coordinate", "Y Location"},
                              {"z_coordinate", "Z Location"}, {"rotation", "Rotation"},
                              {"channel", PlainField(0)},     {"absolute_address", PlainField(1)}};
    for (int f = 2; f < kPlainMappedFields; ++f) mapping.emplace("key_" + std::to_string(f), PlainField(f));
    return mapping;
}

std::unique_ptr<VWSim::SimVectorworks> BuildDrawing(int devices) {
    auto sim = std::make_unique<VWSim::SimVectorworks>();
    for (int i = 0; i < devices; ++i) {
        VWSim::LightingDeviceSpec spec;
        spec.uuid = "BENCH-" + std::to_string(i);
        spec.placement = {i * 10.0, (i % 50) * 20.0, 500.0, (i % 8) * 45.0};
        spec.generate_geometry = false;
        spec.device_data = VWSim::SimFields{};
        for (int f = 0; f < kPlainMappedFields; ++f) {
            VWSim::SimField field{PlainField(f), std::to_string(i % 512 + f)};
            if (ServedByDeviceData(f)) spec.device_data->push_back(field);
            spec.parameters.push_back(std::move(field));
        }
        for (const char* name : {"X Location", "Y Location", "Z Location", "Rotation"}) {
            spec.parameters.push_back({name, "0"});
        }
        for (int f = 0; f < kUnmappedParameters; ++f)
            spec.parameters.push_back({"Other " + std::to_string(f), "x"});
        spec.records.push_back(
            {"__Rigbinder Fixture Identity", {{"Fixture Sync ID", "RF-" + std::to_string(i)}}});
        sim->AddLightingDevice(spec);
    }
    return sim;
}

VWSim::SimVectorworks& Drawing(int devices) {
    static std::map<int, std::unique_ptr<VWSim::SimVectorworks>> drawings;
    auto& drawing = drawings[devices];
    if (!drawing) drawing = BuildDrawing(devices);
    return *drawing;
}

void BM_ExtractLightingDevices(benchmark::State& state) {
    auto& sim = Drawing(static_cast<int>(state.range(0)));
    const RGSync::StringMap mapping = Mapping();
    const std::vector<std::string> known_fields;
    for (auto _ : state) {
        std::vector<RGSync::FixturePayload> payloads =
            RGSync::ExtractLightingDevices(sim, mapping, known_fields);
        benchmark::DoNotOptimize(payloads.data());
    }
    state.SetComplexityN(state.range(0));
    state.counters["per_device"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExtractLightingDevices)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The host calls extraction makes, made directly: search, UUID, identity
// record, Lighting Device data attached and listed, the 20 fields read where
// they live, the placement.
void BM_HostShare(benchmark::State& state) {
    auto& sim = Drawing(static_cast<int>(state.range(0)));
    std::vector<std::string> device_fields;
    std::vector<std::string> parameter_fields;
    for (int f = 0; f < kPlainMappedFields; ++f) {
        (ServedByDeviceData(f) ? device_fields : parameter_fields).push_back(PlainField(f));
    }
    for (const char* name : {"X Location", "Y Location", "Z Location", "Rotation"})
        parameter_fields.push_back(name);

    for (auto _ : state) {
        auto data = VWSdk::AcquireComponent<VWSdk::ILightingDeviceData>(sim);
        size_t bytes = 0;
        sim.Objects().ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](ObjectHandle o) {
            bytes += sim.Objects().GetObjectUuid(o)->size();
            const ObjectHandle record = sim.Records().FindAttachedRecord(o, "__Rigbinder Fixture Identity");
            bytes += sim.Records().ReadRecordField(record, "Fixture Sync ID").size();
            data->Attach(o);
            const size_t count = data->GetFieldCount();
            for (size_t i = 0; i < count; ++i) bytes += data->GetFieldName(i).size();
            for (const auto& name : device_fields) {
                bytes += data->GetFieldValue(name, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode).size();
            }
            for (const auto& name : parameter_fields) bytes += sim.Records().ReadParameter(o, name).size();
            bytes += static_cast<size_t>(sim.Objects().GetEntityMatrix(o).offset.z);
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HostShare)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Only building the result: one payload per device with the same 20 fields,
// no host at all. The floor that the payload record itself sets.
void BM_PayloadConstructionOnly(benchmark::State& state) {
    const RGSync::StringMap mapping = Mapping();
    const auto devices = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<RGSync::FixturePayload> payloads;
        payloads.reserve(devices);
        for (size_t i = 0; i < devices; ++i) {
            RGSync::FixturePayload& payload = payloads.emplace_back();
            payload.vectorworks_uid = "BENCH-" + std::to_string(i);
            payload.rigbinder_fixture_id = "RF-" + std::to_string(i);
            payload.fields.reserve(mapping.size());
            for (const auto& entry : mapping) payload.fields.emplace(entry.second, std::to_string(i % 512));
        }
        benchmark::DoNotOptimize(payloads.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PayloadConstructionOnly)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ExtractAllLightingDeviceFieldNames(benchmark::State& state) {
    auto& sim = Drawing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> names = RGSync::ExtractAllLightingDeviceFieldNames(sim);
        benchmark::DoNotOptimize(names.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExtractAllLightingDeviceFieldNames)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
