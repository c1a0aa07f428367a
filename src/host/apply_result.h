#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RGSync {

struct FieldApplyResult {
    std::string vw_field;
    std::string status;  // applied, already_current, field_missing, error, object_missing, not_retained
    std::string value;   // the requested value exactly as supplied
    std::string message;
    std::string observed_value;
    bool has_observed_value = false;
    // A creation's or repair's first pass, which defers its check until the
    // host has regenerated the object: the host held the requested value
    // when it was read right after the write. Not sent to the service.
    bool held_when_written = false;
};

struct InstructionApplyResult {
    std::string instruction_id;
    std::string vectorworks_uid;
    std::string created_vectorworks_uid;
    std::string status;  // applied, already_current, partial, error, object_missing, deferred, pending_geometry
    std::string message;
    std::vector<FieldApplyResult> fields;
    bool creation_verified = false;
    // A deletion carried out while another object with the UUID (a pasted
    // copy) is still a Lighting Device of the drawing: the show drops the
    // fixture, so that device must be reported to it afresh. Not sent.
    bool device_remains = false;
    // Answered with the outcome this process kept from carrying the
    // instruction out earlier (it was handed out again before its
    // acknowledgement arrived): the values that outcome observed may be older
    // than what the drawing holds now. Not sent.
    bool answered_from_kept_outcome = false;
    bool visibility_warning = false;
    std::string symbol_name;
    std::string layer_name;
};

struct ApplyResult {
    uint64_t applied_count = 0;
    uint64_t already_current_count = 0;
    uint64_t not_found_count = 0;
    uint64_t skipped_count = 0;
    uint64_t failed_count = 0;
    std::vector<InstructionApplyResult> instruction_results;  // one per input payload, in input order
};

// The device an instruction result acted on: the one its creation or repair
// made or completed, else the instruction's own.
inline const std::string& DeviceActedOn(const InstructionApplyResult& entry) {
    return entry.created_vectorworks_uid.empty() ? entry.vectorworks_uid : entry.created_vectorworks_uid;
}

// Whether the instruction changed the drawing (wholly or in part).
inline bool ChangedTheDrawing(const InstructionApplyResult& entry) {
    return entry.status == "applied" || entry.status == "partial";
}

}  // namespace RGSync
