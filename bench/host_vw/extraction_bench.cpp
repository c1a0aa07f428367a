// Extraction of the drawing's Lighting Devices, as every observation runs it
// on the host's main thread: 20 mapped fields (four of them geometry) per
// device, half of the plain ones served by Lighting Device data, an identity
// record on every device. BM_HostShare makes the same host calls with no
// plug-in logic, and BM_PayloadConstructionOnly only builds the same result
// without a host, so that the plug-in's own cost can be told apart.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/fixture_payload.h"
#include "host/vw2026/lighting_device_extraction.h"
#include "rig/lighting_rig.h"
#include "sdk/current_host.h"
#include "sdk/host.h"
#include "sim/sim_vectorworks.h"

namespace {

using VWSdk::ObjectHandle;

using RGSyncBench::kPlainMappedFields;
using RGSyncBench::PlainField;
using RGSyncBench::ServedByDeviceData;

VWSim::SimVectorworks& Drawing(int devices) {
    static std::map<int, std::unique_ptr<VWSim::SimVectorworks>> drawings;
    auto& drawing = drawings[devices];
    if (!drawing) drawing = RGSyncBench::BuildLightingRig(devices, /*with_identity_records=*/true);
    return *drawing;
}

// The whole reading in one slice: what the slices of one observation cost
// together.
void BM_ReadLightingDevices(benchmark::State& state) {
    auto& sim = Drawing(static_cast<int>(state.range(0)));
    VWSdk::ScopedCurrentHost current(&sim);
    const RGSync::StringMap mapping = RGSyncBench::RigFieldMapping();
    for (auto _ : state) {
        auto reading = RGSync::BeginSlicedLightingDeviceExtraction(mapping, nullptr);
        while (!reading->ReadSlice(std::chrono::hours{1})) {
        }
        std::vector<RGSync::FixturePayload> payloads = reading->TakePayloads();
        benchmark::DoNotOptimize(payloads.data());
    }
    state.SetComplexityN(state.range(0));
    state.counters["per_device"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadLightingDevices)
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
    const RGSync::StringMap mapping = RGSyncBench::RigFieldMapping();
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
