#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace RGSync {

using StringMap = std::unordered_map<std::string, std::string>;

// One Lighting Device between the drawing and the sync service. Extraction
// fills `fields`; the apply path fills the instruction members and `values`.
struct FixturePayload {
    bool creation_recheck = false;
    std::string instruction_id;
    std::string symbol_name;
    std::optional<int32_t> fixture_id;
    std::string vectorworks_uid;
    std::string rigbinder_fixture_id;
    std::optional<int32_t> channel;
    std::optional<int32_t> absolute_address;
    StringMap fields;                   // Vectorworks field name -> value read from the object
    StringMap values;                   // Vectorworks field name -> requested value
    StringMap canonical_values;         // canonical key -> requested value
    StringMap canonical_field_mapping;  // canonical key -> Vectorworks field name
    std::string field_hash;
    std::string operation;  // update_fields (default), create_object, repair_object, delete_object
};

// The canonical content text of a payload: "key=value;" for every pair of
// `fields` (or `values` when `fields` is empty), sorted by key then value.
std::string ComputeFieldHash(const FixturePayload& payload);

}  // namespace RGSync
