// The stored fixture_states text. Reading any text either gives a table or
// throws the two documented errors; a table written and read back is the
// same table, whether it was read from the input or built from it, and
// whether it was written as one text or split into shards. A written table
// is never taken for an index line, and an index line reads back to itself.

#include "state/fixture_states.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "state/fixture_state_shards.h"

namespace {

using namespace RGSync;
using RGSyncFuzz::Check;

bool SameState(const FixtureState& a, const FixtureState& b) {
    return a.channel == b.channel && a.absolute_address == b.absolute_address &&
           a.updated_at == b.updated_at && a.field_hash == b.field_hash && a.fields == b.fields;
}

bool SameTable(const FixtureStateTable& a, const FixtureStateTable& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [uuid, state] : a) {
        const auto other = b.find(uuid);
        if (other == b.end() || !SameState(state, other->second)) return false;
    }
    return true;
}

void CheckWrittenTableReadsBack(const FixtureStateTable& table, const char* what) {
    const std::string text = FormatFixtureStates(table);
    FixtureStateTable read;
    try {
        read = ParseFixtureStates(text);
    } catch (const std::exception&) {
        RGSyncFuzz::Fail(what, text);
    }
    Check(SameTable(read, table), what, text);
    Check(!ParseFixtureStateIndex(text), "a written table is not an index line", text);

    // Split into three shards under an index line (the read hashes them).
    StoredFixtureStateTexts texts;
    std::vector<std::vector<const FixtureStateTable::value_type*>> buckets(3);
    for (const auto& entry : table) buckets[FixtureStateShardOf(entry.first, 3)].push_back(&entry);
    std::vector<uint64_t> hashes;
    for (auto& bucket : buckets) {
        texts.shards.push_back(FormatFixtureStateShard(std::move(bucket)));
        hashes.push_back(HashFixtureStateShard(texts.shards.back()));
    }
    texts.main = FormatFixtureStateIndex({3, CombineFixtureStateShardHashes(hashes)});
    try {
        read = ParseStoredFixtureStateTexts(texts);
    } catch (const std::exception&) {
        RGSyncFuzz::Fail(what, text);
    }
    Check(SameTable(read, table), what, text);
}

std::optional<int32_t> OptionalNumber(FuzzedDataProvider& input) {
    if (!input.ConsumeBool()) return std::nullopt;
    return input.ConsumeIntegral<int32_t>();
}

// A table built from the input, in the form a read gives back: field entries
// with an empty key are never stored, and a state without fields has them
// filled from its numbers.
FixtureStateTable BuildTable(FuzzedDataProvider& input) {
    FixtureStateTable table;
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        std::string uuid = input.ConsumeRandomLengthString(64);
        FixtureState state;
        state.channel = OptionalNumber(input);
        state.absolute_address = OptionalNumber(input);
        state.updated_at = input.ConsumeRandomLengthString(32);
        state.field_hash = input.ConsumeRandomLengthString(128);
        const int fields = input.ConsumeIntegralInRange(0, 4);
        for (int f = 0; f < fields; ++f) {
            std::string key = input.ConsumeRandomLengthString(32);
            std::string value = input.ConsumeRandomLengthString(64);
            if (!key.empty()) state.fields.insert_or_assign(std::move(key), std::move(value));
        }
        if (state.fields.empty()) {
            if (state.channel) state.fields.emplace("channel", std::to_string(*state.channel));
            if (state.absolute_address)
                state.fields.emplace("absolute_address", std::to_string(*state.absolute_address));
        }
        table.insert_or_assign(std::move(uuid), std::move(state));
    }
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto index = ParseFixtureStateIndex(RGSyncFuzz::AsText(data, size))) {
        Check(FormatFixtureStateIndex(*index) == RGSyncFuzz::AsText(data, size), "an index line reads back to itself");
    }
    FixtureStateTable read;
    bool readable = true;
    try {
        read = ParseFixtureStates(RGSyncFuzz::AsText(data, size));
    } catch (const std::invalid_argument&) {
        readable = false;
    } catch (const std::out_of_range&) {
        readable = false;
    }
    if (readable) CheckWrittenTableReadsBack(read, "a read table written and read back");

    FuzzedDataProvider input(data, size);
    CheckWrittenTableReadsBack(BuildTable(input), "a built table written and read back");
    return 0;
}
