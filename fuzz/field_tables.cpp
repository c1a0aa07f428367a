// The stored vw_field_mapping and vw_known_fields texts. Reading never fails;
// a mapping or a name list written and read back is the same, whether it was
// read from the input or built from it.

#include "state/field_tables.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_checks.h"

namespace {

using namespace RGSync;
using RGSyncFuzz::Check;

void CheckMappingReadsBack(const StringMap& mapping, const char* what) {
    const std::string text = FormatFieldMapping(mapping);
    Check(ParseFieldMapping(text) == mapping, what, text);
}

void CheckNamesReadBack(const std::vector<std::string>& names, const char* what) {
    const std::string text = FormatKnownFields(names);
    Check(ParseKnownFields(text) == names, what, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = RGSyncFuzz::AsText(data, size);
    const StringMap mapping = ParseFieldMapping(text);
    for (const auto& entry : mapping) Check(!entry.first.empty(), "no empty mapping key");
    CheckMappingReadsBack(mapping, "a read mapping written and read back");
    const std::vector<std::string> names = ParseKnownFields(text);
    for (const std::string& name : names) Check(!name.empty(), "no empty known field");
    CheckNamesReadBack(names, "read names written and read back");

    // Built from the input: empty keys and names are never stored.
    FuzzedDataProvider input(data, size);
    StringMap built_mapping;
    std::vector<std::string> built_names;
    while (input.remaining_bytes() > 0) {
        std::string key = input.ConsumeRandomLengthString(48);
        std::string value = input.ConsumeRandomLengthString(48);
        if (!key.empty()) built_names.push_back(key);
        if (!key.empty()) built_mapping.insert_or_assign(std::move(key), std::move(value));
    }
    CheckMappingReadsBack(built_mapping, "a built mapping written and read back");
    CheckNamesReadBack(built_names, "built names written and read back");
    return 0;
}
