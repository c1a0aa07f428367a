#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace RGSync::Reference {

// Field name -> value, ordered so that every listing and state file is stable.
using FieldValues = std::map<std::string, std::string>;

// One fixture of the show as the desktop side knows it.
struct ShowFixture {
    int32_t fixture_id = 0;            // the show's number, 1, 2, ... in the order fixtures became known
    std::string vectorworks_uid;       // the drawing's UUID; a placeholder while a creation is pending
    std::string rigbinder_fixture_id;  // the portable identity stamped on the drawing's object
    std::string symbol_name;           // asked for by a creation; empty for fixtures learned from the drawing
    FieldValues fields;                // Vectorworks field name -> value
    std::string field_hash;            // as last observed
    bool pending_creation = false;     // created by the show, not yet confirmed by the drawing
};

// Withdrawn: a creation whose fixture left the show before its
// acknowledgement came (the show deleted it, or the drawing reported it
// gone). It is finished without one and never handed out again: the device
// it made was reported, and creating it anew would bring back a fixture the
// show no longer holds.
enum class InstructionState { Queued, Pulled, Acknowledged, Withdrawn };

// The outcome of one field as an acknowledgement reports it.
struct FieldAck {
    std::string vw_field;
    std::string status;
    std::string value;
    std::optional<std::string> observed_value;
    std::string message;
};

// One apply instruction handed to the drawing.
struct ShowInstruction {
    std::string instruction_id;
    std::string operation;  // update_fields, delete_object or create_object
    int32_t fixture_id = 0;
    std::string vectorworks_uid;
    std::string rigbinder_fixture_id;
    std::string symbol_name;
    std::vector<std::string> field_keys;  // canonical keys of the changed fields
    FieldValues values;                   // Vectorworks field name -> requested value
    InstructionState state = InstructionState::Queued;
    int32_t pull_count = 0;
    std::vector<std::string> acknowledgement_ids;  // of every acknowledgement taken in, oldest first
    // From the latest acknowledgement.
    std::string status;
    std::string message;
    std::string created_vectorworks_uid;
    std::vector<FieldAck> field_acks;
};

// ---- What the plug-in sends, already read from the request bodies ----

struct HandshakeRequest {
    std::string client_id;
    std::string document_id;
    std::string document_identity;
    std::string vw_version;
    std::string plugin_version;
    int64_t sync_protocol_version = 0;
};

struct HandshakeAnswer {
    std::string session_id;
    bool requires_full_observation = false;
    std::string vw_version;
    FieldValues field_mapping;
    std::vector<std::string> known_fields;
    std::string cursor;
};

struct ObservedObject {
    std::string vectorworks_uid;
    std::string rigbinder_fixture_id;
    std::string field_hash;
    FieldValues fields;
};

struct ObservationRequest {
    std::string document_id;
    std::string sync_run_id;
    std::string trigger;
    std::string observation_type;  // "full" or "delta"
    std::string snapshot_hash;
    std::vector<ObservedObject> objects;
    std::vector<std::string> present_uids;
    std::vector<std::string> locally_changed_uids;
};

struct ObservationAnswer {
    std::string sync_run_id;
    int32_t new_count = 0;
    int32_t changed_count = 0;
    int32_t removed_count = 0;
    int32_t candidate_change_count = 0;
    int32_t accepted_candidate_count = 0;
    int32_t conflict_count = 0;
    bool snapshot_changed = false;
};

struct CommitAnswer {
    int32_t candidate_count = 0;
    int32_t committed_candidate_count = 0;
    int32_t error_count = 0;
};

struct ApplyWaitAnswer {
    bool apply_available = false;
    bool can_apply = true;
    bool wait_timed_out = false;
    int32_t pending_apply_instruction_count = 0;
};

struct ApplyPullAnswer {
    std::vector<ShowInstruction> instructions;
    int32_t requeued_instruction_count = 0;  // of these, handed out before
};

struct AckEntry {
    std::string acknowledgement_id;
    std::string instruction_id;
    std::string vectorworks_uid;
    std::string created_vectorworks_uid;
    std::string status;
    std::string message;
    std::vector<FieldAck> fields;
};

struct AckOutcome {
    std::string instruction_id;
    std::string status;
    std::string note;  // what the show made of it: "", "unknown instruction", "duplicate", "requeued"
};

struct AckAnswer {
    int32_t ack_count = 0;
    int32_t advanced_field_count = 0;
    int32_t error_count = 0;
    int32_t object_missing_count = 0;
    std::vector<AckOutcome> outcomes;  // one per entry, in body order
};

// Request counters of the whole run.
struct ShowCounters {
    int64_t handshakes = 0;
    int64_t disconnects = 0;
    int64_t catalogs = 0;
    int64_t observations = 0;
    int64_t full_observations = 0;
    int64_t delta_observations = 0;
    int64_t commits = 0;
    int64_t waits = 0;
    int64_t pulls = 0;
    int64_t acks = 0;
    int64_t rejected = 0;
    int64_t syncs_completed = 0;  // observations whose accepted candidates are committed (or had none)
};

}  // namespace RGSync::Reference
