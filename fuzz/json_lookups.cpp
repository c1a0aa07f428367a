// The JSON lookups of the service client: every FindJson... on the same
// response text, with the protocol's keys and a key taken from the input.
// Every string they return must be valid UTF-8, and a value written with
// EscapeJsonString (and WriteJsonStringMap) must read back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "service/json.h"

namespace {

using namespace RGSync;
using RGSyncFuzz::Check;
using RGSyncFuzz::CheckAllUtf8;
using RGSyncFuzz::CheckMapUtf8;
using RGSyncFuzz::CheckUtf8;

constexpr std::string_view kKeys[] = {
    "session_id", "values", "instructions", "field_mapping", "adoption", "port", "k", ""};

void RunEveryLookup(std::string_view text, std::string_view key) {
    (void)FindJsonBool(text, key);
    (void)FindJsonInt(text, key);
    if (const auto value = FindJsonString(text, key)) CheckUtf8(*value, "FindJsonString");
    CheckAllUtf8(FindJsonStringArray(text, key), "FindJsonStringArray");
    const std::vector<std::string> first = FindJsonStringArrayUpTo(text, key, 3);
    Check(first.size() <= 3, "FindJsonStringArrayUpTo keeps its bound");
    CheckAllUtf8(first, "FindJsonStringArrayUpTo");
    const auto object = FindJsonObject(text, key);
    if (object) {
        Check(object->size() >= 2 && object->front() == '{' && object->back() == '}',
              "FindJsonObject gives an object's text", *object);
    }
    for (const std::string& element : FindJsonObjectArray(text, key)) {
        Check(element.size() >= 2 && element.front() == '{' && element.back() == '}',
              "FindJsonObjectArray gives objects' texts", element);
    }
    CheckMapUtf8(FindJsonStringMap(text, key), "FindJsonStringMap");
    const StringMap bounded = FindJsonStringMapUpTo(text, key, 3);
    Check(bounded.size() <= 3, "FindJsonStringMapUpTo keeps its bound");
    CheckMapUtf8(bounded, "FindJsonStringMapUpTo");
    const std::string trimmed = TrimWhitespace(text);
    Check(trimmed.size() <= text.size(), "TrimWhitespace only removes");
}

// Any UTF-8 text written as a string member reads back as itself.
void CheckEscapeRoundTrip(std::string_view value) {
    if (HasInvalidUtf8(value)) return;  // the lookups replace such bytes with U+FFFD
    const std::string escaped = EscapeJsonString(value);
    const std::string body = "{\"k\":\"" + escaped + "\"}";
    Check(FindJsonString(body, "k") == value, "EscapeJsonString then FindJsonString", value);
    // A nested object and an array element read the same escapes.
    const std::string nested = "{\"o\":{\"k\":\"" + escaped + "\"}}";
    const auto object = FindJsonObject(nested, "o");
    Check(object && FindJsonString(*object, "k") == value, "nested object round trip", value);
    if (!value.empty()) {
        const auto array = FindJsonStringArray("{\"k\":[\"" + escaped + "\"]}", "k");
        Check(array.size() == 1 && array.front() == value, "FindJsonStringArray round trip", value);
    }
    StringMap map;
    map.emplace("v", std::string(value));
    if (!value.empty()) map.emplace(std::string(value), "x");
    std::string written = "{\"m\":";
    WriteJsonStringMap(written, map);
    written += '}';
    Check(FindJsonStringMap(written, "m") == map, "WriteJsonStringMap then FindJsonStringMap", value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = RGSyncFuzz::AsText(data, size);
    for (const std::string_view key : kKeys) RunEveryLookup(text, key);
    // A key from the input: the text up to its first line feed, looked up in
    // the rest.
    const size_t line_end = text.find('\n');
    if (line_end != std::string_view::npos && line_end <= 64) {
        RunEveryLookup(text.substr(line_end + 1), text.substr(0, line_end));
    }
    CheckEscapeRoundTrip(text);
    return 0;
}
