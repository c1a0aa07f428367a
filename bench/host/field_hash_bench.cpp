/*
 * Times ComputeFieldHash alone: the payload is built once before the timed loop, so filling its
 * fields costs nothing in the result and each iteration hashes the same input.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "host/fixture_payload.h"

namespace RGSync {
namespace {

// A Lighting Device read with 40 mapped fields of realistic length.
FixturePayload FortyFieldPayload() {
    FixturePayload payload;
    payload.vectorworks_uid = "{6F1C2A9E-0B44-4E8A-9C1D-7A2B3C4D5E6F}";
    for (int i = 0; i < 40; ++i) {
        // Values differ in length: i = 0 ends in 0, i = 39 in 1443.
        payload.fields["Field Name " + std::to_string(i)] = "value of field " + std::to_string(i * 37);
    }
    return payload;
}

void BM_ComputeFieldHash_40Fields(benchmark::State& state) {
    const FixturePayload payload = FortyFieldPayload();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeFieldHash(payload));
    }
}
BENCHMARK(BM_ComputeFieldHash_40Fields);

}  // namespace
}  // namespace RGSync
