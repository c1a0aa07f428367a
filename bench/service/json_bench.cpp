// The JSON writer and key lookups on realistic service traffic: a ~1 MB
// response body of apply instructions whose looked-up members stand near its
// end, and a Lighting Device's field map as the writer sends it.
#include <benchmark/benchmark.h>

#include <string>

#include "service/json.h"

namespace RGSync {
namespace {

// Builds one large response body and one field map, then times key lookups, string escaping and
// map writing on them. FixtureFields derives 20 entries from an index, InstructionObject wraps
// them as one array element, and ResponseBody joins such elements and appends the members to look
// up. RunLookup holds the loop shared by the lookup benchmarks, which differ only in key and
// function. Input text is prepared before each timed loop starts, so its cost stays out of the
// results.
StringMap FixtureFields(int index) {
    const std::string n = std::to_string(index);
    // The arithmetic wraps the index into ranges counted from 1. Index 101 gives unit 6 (101 % 24
    // + 1), truss 2, universe 1 and address 102; index 512 is the first in universe 2, at address
    // 1.
    return {
        {"Channel", n},
        {"Unit Number", std::to_string(index % 24 + 1)},
        {"Position", "FOH Truss " + std::to_string(index % 4 + 1)},
        {"Instrument Type", "Source Four 26\xC2\xB0"},
        {"Purpose", "Key \"warm\" / stage left"},
        {"Color", "R02"},
        {"Gobo 1", ""},
        {"Gobo 2", ""},
        {"Dimmer", "1/" + n},
        {"Universe", std::to_string(index / 512 + 1)},
        {"DMX Address", std::to_string(index % 512 + 1)},
        {"Wattage", "750W"},
        {"Circuit Name", "A" + n},
        {"Circuit Number", n},
        {"Accessories", "Top hat\\Barn door"},
        {"Frame Size", "6.25in"},
        {"Weight", "6.8 kg"},
        {"Focus", "Vorb\xC3\xBChne DS centre"},
        {"Mode", "Standard 16-bit"},
        {"Notes", "Check safety cable\nRe-gel after preview"},
    };
}

std::string InstructionObject(int index) {
    std::string text = "{\"instruction_id\":\"ins-" + std::to_string(index) +
                       "\",\"operation\":\"update_fields\",\"fixture_id\":" + std::to_string(index) +
                       ",\"rigbinder_fixture_id\":\"fx-0000-" + std::to_string(index) +
                       "\",\"vectorworks_uid\":\"{A1B2C3D4-" + std::to_string(index) + "}\",\"values\":";
    // The map writer appends a whole object to text, so the prefix must end right after the colon
    // and the next member must begin with a comma.
    WriteJsonStringMap(text, FixtureFields(index));
    text += ",\"symbol_name\":\"Source Four 26\",\"layer\":\"Lighting\"}";
    return text;
}

// About 1 MB of instructions, then the members the benchmarks look up.
const std::string& ResponseBody() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between benchmarks.
    static const std::string body = [] {
        std::string text = "{\"status\":\"ok\",\"instructions\":[";
        // The size is tested before an element is added, so the array passes 1,048,576 bytes by at
        // most one element. The index stops far below 900001, which keeps the later ids distinct.
        for (int i = 0; text.size() < (1u << 20); ++i) {
            if (i > 0) {
                text += ',';
            }
            text += InstructionObject(i);
        }
        text += "],\"has_more\":true,\"next_cursor\":1048576,\"apply_session_id\":\"as-7f3e\\u00fc-01\",";
        text += "\"changed_fields\":[\"Channel\",\"DMX Address\",\"Purpose\",\"Color\",\"Focus\"],";
        text += "\"summary\":{\"updated\":812,\"deleted\":3,\"created\":1},";
        text += "\"pending\":[" + InstructionObject(900001) + "," + InstructionObject(900002) + "],";
        text += "\"field_values\":";
        WriteJsonStringMap(text, FixtureFields(900003));
        text += "}";
        return text;
    }();
    return body;
}

template <typename Lookup>
void RunLookup(benchmark::State& state, const char* key, Lookup lookup) {
    const std::string& body = ResponseBody();
    for (auto _ : state) {
        auto result = lookup(body, key);
        // Keeps the compiler from dropping an unused result, which is also destroyed inside the
        // loop, so freeing it is timed too.
        benchmark::DoNotOptimize(result);
    }
    // Counts the full body per iteration, since a front-to-back search for a member behind the
    // array passes nearly all of it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

void BM_FindJsonBool(benchmark::State& state) {
    RunLookup(state, "has_more", FindJsonBool);
}
void BM_FindJsonInt(benchmark::State& state) {
    RunLookup(state, "next_cursor", FindJsonInt);
}
void BM_FindJsonString(benchmark::State& state) {
    RunLookup(state, "apply_session_id", FindJsonString);
}
void BM_FindJsonStringArray(benchmark::State& state) {
    RunLookup(state, "changed_fields", FindJsonStringArray);
}
void BM_FindJsonObject(benchmark::State& state) {
    RunLookup(state, "summary", FindJsonObject);
}
void BM_FindJsonObjectArray(benchmark::State& state) {
    RunLookup(state, "pending", FindJsonObjectArray);
}
void BM_FindJsonStringMap(benchmark::State& state) {
    RunLookup(state, "field_values", FindJsonStringMap);
}

// The whole 1 MB array split into its instruction objects.
void BM_FindJsonObjectArrayWholeBody(benchmark::State& state) {
    RunLookup(state, "instructions", FindJsonObjectArray);
}

// One long string value of mixed text (ASCII, accented letters, escapes and
// four-byte characters), read and decoded: the cost per byte of a string.
void BM_FindJsonStringLongText(benchmark::State& state) {
    std::string body = "{\"note\":\"";
    while (body.size() < (256u << 10)) {
        // In the body this reads as escaped quotes and an escaped newline between raw UTF-8 bytes.
        // A C++ hex escape takes every hex digit that follows it, so text placed after one must
        // not start with 0-9 or a-f.
        body += "Vorb\xC3\xBChne \xE2\x80\x94 DS \\\"centre\\\" \xF0\x9F\x8E\xAD\\nRe-gel after preview. ";
    }
    body += "\"}";
    for (auto _ : state) {
        auto result = FindJsonString(body, "note");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

void BM_EscapeJsonString(benchmark::State& state) {
    std::string text;
    for (const auto& [key, value] : FixtureFields(101)) {
        text += key + ": " + value + "\t";
    }
    for (auto _ : state) {
        auto escaped = EscapeJsonString(text);
        benchmark::DoNotOptimize(escaped);
    }
    // The rate counts input bytes, before escaping makes them longer; the map writer's rate below
    // counts output bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// One Lighting Device's field map, as every observation writes it.
void BM_WriteJsonStringMap(benchmark::State& state) {
    const StringMap fields = FixtureFields(101);
    std::string out;
    for (auto _ : state) {
        // Emptying the string usually keeps its capacity, so later iterations measure writing
        // without buffer growth.
        out.clear();
        WriteJsonStringMap(out, fields);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

BENCHMARK(BM_FindJsonBool);
BENCHMARK(BM_FindJsonInt);
BENCHMARK(BM_FindJsonString);
BENCHMARK(BM_FindJsonStringArray);
BENCHMARK(BM_FindJsonObject);
BENCHMARK(BM_FindJsonObjectArray);
BENCHMARK(BM_FindJsonStringMap);
BENCHMARK(BM_FindJsonObjectArrayWholeBody);
BENCHMARK(BM_FindJsonStringLongText);
BENCHMARK(BM_EscapeJsonString);
BENCHMARK(BM_WriteJsonStringMap);

}  // namespace
}  // namespace RGSync
