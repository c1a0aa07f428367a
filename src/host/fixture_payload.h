#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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
    // Extraction: the host's reference of the object the fields were read
    // from (0: not known), comparable with the object a later callback finds
    // for the UUID.
    uint64_t read_from_object = 0;
    std::string operation;  // update_fields (default), create_object, repair_object, delete_object
    // A creation or repair whose target was resolved in the same host
    // callback, right before its apply, with no earlier instruction of the
    // batch able to change it: the object found (0: none). The apply takes
    // it instead of walking every device again for the identity.
    std::optional<uint64_t> target_resolved_before_apply;
    // Set by the controller with creation_recheck, from the first pass: the
    // fields that pass found missing, with its message (they stay missing),
    // and the fields that something may have written since that pass wrote
    // them (a later instruction of its batch, or an edit the drawing reported
    // since): a re-check that finds another value in one of these counts the
    // first pass's write as applied and superseded, not as lost.
    std::vector<std::pair<std::string, std::string>> recheck_missing_fields;
    std::vector<std::string> recheck_overwritten_fields;
};

// The canonical content text of a payload: "key=value;" for every pair of
// `fields` (or `values` when `fields` is empty), sorted by key then value.
std::string ComputeFieldHash(const FixturePayload& payload);

}  // namespace RGSync
