/*
 * Builds the JSON body that reports, instruction by instruction, how an apply run went. Results
 * are first indexed by instruction id, then the instructions are walked in their given order and
 * each is paired with its result, so the instruction list decides what appears and a result
 * without an instruction is left out. An instruction without a usable result is still
 * acknowledged, as an error. The text is appended piece by piece to one string, and the index only
 * points into the caller's results, which must stay unchanged until the body is finished.
 */
#include "service/apply_ack_body.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ratio>
#include <unordered_map>

#include "service/json.h"
#include "service/show_api_bodies.h"

namespace RGSync {

namespace {

using ResultIndex = std::unordered_map<std::string_view, const InstructionApplyResult*>;

// Results by instruction id; an id recorded more than once maps to nothing.
ResultIndex IndexResults(const ApplyResult& apply) {
    ResultIndex index;
    index.reserve(apply.instruction_results.size());
    for (const InstructionApplyResult& result : apply.instruction_results) {
        if (result.instruction_id.empty()) {
            continue;
        }
        const auto [entry, inserted] = index.emplace(result.instruction_id, &result);
        // The entry is kept with a null pointer rather than erased: after an erase, a third result
        // with the same id would be inserted again and pass for a unique one.
        if (!inserted) {
            entry->second = nullptr;
        }
    }
    return index;
}

// Starts with a comma, so an earlier member must already stand in the object; the name is written
// without escaping.
void AppendBoolMember(std::string& out, std::string_view name, bool value) {
    out += ",\"";
    out += name;
    out += "\":";
    out += value ? "true" : "false";
}

// creation_verified, visibility_warning, symbol_name, layer_name.
void AppendCreationMembers(std::string& out, const InstructionApplyResult& result) {
    AppendBoolMember(out, "creation_verified", result.creation_verified);
    AppendBoolMember(out, "visibility_warning", result.visibility_warning);
    AppendJsonStringMember(out, "symbol_name", result.symbol_name);
    AppendJsonStringMember(out, "layer_name", result.layer_name);
}

void AppendResultFields(std::string& out, const InstructionApplyResult& result,
                        std::string_view element_status) {
    bool first = true;
    for (const FieldApplyResult& field : result.fields) {
        // Skipped before `first` is cleared, so a nameless leading field leaves no stray comma in
        // the array.
        if (field.vw_field.empty()) {
            continue;
        }
        out += first ? "{\"vw_field\":" : ",{\"vw_field\":";
        first = false;
        AppendJsonString(out, field.vw_field);
        // A field with no status of its own takes that of the whole instruction.
        AppendJsonStringMember(out, "status",
                               field.status == FieldStatus::Unset ? element_status : WireText(field.status));
        AppendJsonStringMember(out, "value", field.value);
        // Written only when a value was observed, which keeps an observed empty text distinct from
        // no observation.
        if (field.has_observed_value) {
            AppendJsonStringMember(out, "observed_value", field.observed_value);
        }
        AppendJsonStringMember(out, "message", field.message);
        out += '}';
    }
}

// Without field results, every requested value is reported with the
// instruction's own outcome.
void AppendRequestedFields(std::string& out, const ApplyInstruction& instruction,
                           const InstructionApplyResult* result, std::string_view status,
                           std::string_view message) {
    bool first = true;
    for (const auto& [field, value] : instruction.payload.values) {
        if (field.empty()) {
            continue;
        }
        out += first ? "{\"vw_field\":" : ",{\"vw_field\":";
        first = false;
        AppendJsonString(out, field);
        if (result != nullptr) {
            AppendCreationMembers(out, *result);
        }
        AppendJsonStringMember(out, "status", status);
        AppendJsonStringMember(out, "value", value);
        AppendJsonStringMember(out, "message", message);
        out += '}';
    }
}

void AppendAck(std::string& out, std::string_view acknowledgement_id, const ApplyInstruction& instruction,
               const ResultIndex& index) {
    const InstructionApplyResult* result = nullptr;
    // The id alone is not enough: the result must also carry the instruction's vectorworks_uid. An
    // unknown id, a duplicated id and a differing uid all leave `result` null, which gives status
    // "error" and kNoApplyResultMessage below.
    if (const auto found = index.find(instruction.instruction_id);
        found != index.end() && found->second != nullptr &&
        found->second->vectorworks_uid == instruction.vectorworks_uid) {
        result = found->second;
    }
    const std::string_view status = result != nullptr ? WireText(result->status) : "error";
    const std::string_view message =
        result != nullptr ? std::string_view(result->message) : kNoApplyResultMessage;

    out += "{\"acknowledgement_id\":\"";
    out += acknowledgement_id;  // digits, "-" and ":" only
    out += '"';
    AppendJsonStringMember(out, "instruction_id", instruction.instruction_id);
    out += ",\"fixture_id\":";
    out += instruction.fixture_id ? std::to_string(*instruction.fixture_id) : "null";
    AppendJsonStringMember(out, "vectorworks_uid", instruction.vectorworks_uid);
    if (result != nullptr) {
        if (!result->created_vectorworks_uid.empty()) {
            AppendJsonStringMember(out, "created_vectorworks_uid", result->created_vectorworks_uid);
        }
        AppendCreationMembers(out, *result);
    }
    AppendJsonStringMember(out, "status", status);
    AppendJsonStringMember(out, "message", message);
    out += ",\"fields\":[";
    // The choice rests on the list being non-empty, not on what gets written: if all its fields
    // are nameless, the array comes out empty and the requested values are not used instead.
    if (result != nullptr && !result->fields.empty()) {
        AppendResultFields(out, *result, status);
    } else {
        AppendRequestedFields(out, instruction, result, status, message);
    }
    out += "]}";
}

}  // namespace

// Joins the clock reading and a process-wide counter: a first call exactly one second after the
// clock's epoch gives "10000000:0". The counter keeps ids apart within a process when two calls
// fall in the same tick or the clock is set back.
std::string MakeAcknowledgementId() {
    static std::atomic<uint64_t> sequence{0};
    // Relaxed order is enough, since only the uniqueness of the number matters and no other data
    // is published through it.
    const uint64_t number = sequence.fetch_add(1, std::memory_order_relaxed);
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    // One tick is 100 nanoseconds; finer clock digits are cut off.
    const int64_t ticks =
        std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
    return std::to_string(ticks) + ":" + std::to_string(number);
}

// Every ack in the body carries the same acknowledgement_id, which goes in unescaped. With no
// instructions, "acks" is an empty array.
std::string WriteApplyAckBody(std::string_view acknowledgement_id, const DocumentSyncConfig& config,
                              const std::string& session_id, const std::string& sync_run_id,
                              const std::string& trigger, const std::vector<ApplyInstruction>& instructions,
                              const ApplyResult& apply) {
    const ResultIndex index = IndexResults(apply);
    std::string out = "{";
    WriteSyncIdentity(out, config, session_id);
    AppendJsonStringMember(out, "sync_run_id", sync_run_id);
    AppendJsonStringMember(out, "trigger", trigger);
    out += ",\"acks\":[";
    bool first = true;
    for (const ApplyInstruction& instruction : instructions) {
        if (!first) {
            out += ',';
        }
        first = false;
        AppendAck(out, acknowledgement_id, instruction, index);
    }
    out += "]}";
    return out;
}

// Makes a fresh id on each call, so building twice from the same input gives different bodies;
// WriteApplyAckBody with a fixed id gives repeatable text.
std::string BuildApplyAckBody(const DocumentSyncConfig& config, const std::string& session_id,
                              const std::string& sync_run_id, const std::string& trigger,
                              const std::vector<ApplyInstruction>& instructions, const ApplyResult& apply) {
    return WriteApplyAckBody(MakeAcknowledgementId(), config, session_id, sync_run_id, trigger, instructions,
                             apply);
}

}  // namespace RGSync
