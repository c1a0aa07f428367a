#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace RGSync {

// The outcome of one instruction. Two outcomes are sent as "error": one the
// apply did not attempt for want of something to do (no UUID, no value to
// write, nothing it could change), counted as skipped, and one that failed,
// counted as failed.
enum class InstructionStatus : uint8_t {
    Unset,  // sent as "" (no result was made)
    Applied,
    Partial,
    AlreadyCurrent,
    ObjectMissing,
    Skipped,
    Error,
    Deferred,
    PendingGeometry,
};

// The outcome of one field of an instruction. A geometry field read back
// holding another value than the one written is sent as "error", as other
// geometry failures are; kept apart, a creation's re-check knows it read a
// value back.
enum class FieldStatus : uint8_t {
    Unset,  // sent with the instruction's status
    Applied,
    AlreadyCurrent,
    FieldMissing,
    Error,
    GeometryNotRetained,
    ObjectMissing,
    NotRetained,
    PendingGeometry,
};

// The text the acknowledgement sends for a status.
std::string_view WireText(InstructionStatus status);
std::string_view WireText(FieldStatus status);

struct FieldApplyResult {
    std::string vw_field;
    FieldStatus status = FieldStatus::Unset;
    std::string value;   // the requested value exactly as supplied
    std::string message;
    std::string observed_value;
    bool has_observed_value = false;
};

// What an instruction's result tells the sync controller beyond what the
// acknowledgement sends. Never sent.
struct ControllerNotes {
    // A deletion carried out while another object with the UUID (a pasted
    // copy) is still a Lighting Device of the drawing: the show drops the
    // fixture, so that device must be reported to it afresh.
    bool device_remains = false;
    // Answered with the outcome this process kept from carrying the
    // instruction out earlier (it was handed out again before its
    // acknowledgement arrived): the values that outcome observed may be older
    // than what the drawing holds now.
    bool answered_from_kept_outcome = false;
    // A creation's or repair's first pass, which defers its check until the
    // host has regenerated the object: the fields whose requested value the
    // host held when they were read right after the write.
    std::vector<std::string> fields_held_when_written;
};

struct InstructionApplyResult {
    std::string instruction_id;
    std::string vectorworks_uid;
    std::string created_vectorworks_uid;
    InstructionStatus status = InstructionStatus::Unset;
    std::string message;
    std::vector<FieldApplyResult> fields;
    bool creation_verified = false;
    bool visibility_warning = false;
    std::string symbol_name;
    std::string layer_name;
    // Beside what is sent: what the controller needs to know.
    ControllerNotes controller;
};

struct ApplyResult {
    std::vector<InstructionApplyResult> instruction_results;  // one per input payload, in input order
};

// What an apply's results count, by the one counting rule: "applied" and
// "partial" as applied, "already_current", "object_missing" as not found, an
// instruction skipped as skipped, "deferred" and "pending_geometry" not at
// all, any other as failed.
struct ApplyCounts {
    uint64_t applied = 0;
    uint64_t already_current = 0;
    uint64_t not_found = 0;
    uint64_t skipped = 0;
    uint64_t failed = 0;

    friend bool operator==(const ApplyCounts&, const ApplyCounts&) = default;
};
ApplyCounts CountOutcomes(const ApplyResult& apply);

// The device an instruction result acted on: the one its creation or repair
// made or completed, else the instruction's own.
inline const std::string& DeviceActedOn(const InstructionApplyResult& entry) {
    return entry.created_vectorworks_uid.empty() ? entry.vectorworks_uid : entry.created_vectorworks_uid;
}

// Whether the instruction changed the drawing (wholly or in part).
inline bool ChangedTheDrawing(const InstructionApplyResult& entry) {
    return entry.status == InstructionStatus::Applied || entry.status == InstructionStatus::Partial;
}

// Whether the instruction was left undone, wholly or in part: anything but
// applied, already current, deferred or waiting for geometry.
inline bool NotCarriedOut(const InstructionApplyResult& entry) {
    return entry.status != InstructionStatus::Applied && entry.status != InstructionStatus::AlreadyCurrent &&
           entry.status != InstructionStatus::Deferred && entry.status != InstructionStatus::PendingGeometry;
}

}  // namespace RGSync
