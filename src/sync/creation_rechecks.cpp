/*
 * Turns the results of an apply's first pass into a second batch for the instructions still
 * waiting for geometry. Two scans of the first pass collect field names per instruction id: one
 * walks the results backwards to find later writes to the same object, the other gathers the
 * fields that read back as requested. BuildCreationRechecks then joins those lists with the parked
 * results and the original payloads, by instruction id. Nothing is kept between calls.
 */
#include "sync/creation_rechecks.h"

#include <algorithm>
#include <utility>

namespace RGSync {
namespace {

// A later write explains a changed value only when the host held it.
bool WroteField(const FieldApplyResult& field) {
    return !field.vw_field.empty() && field.status == "applied";
}

// The first pass wrote the field and read another value back at once: the
// host never held it, whatever wrote the field later.
bool NeverHeld(const InstructionApplyResult& entry, const std::string& name) {
    // The first entry for the name decides. A field this instruction has no entry for gives false,
    // so a later instruction's write to it is still passed on to the re-check.
    for (const auto& field : entry.fields) {
        if (field.vw_field == name) return field.status == "applied" && !field.held_when_written;
    }
    return false;
}

void AddOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

const FixturePayload* FindBatchPayload(const std::vector<FixturePayload>& batch, const std::string& instruction_id) {
    for (const auto& payload : batch) {
        if (payload.instruction_id == instruction_id) return &payload;
    }
    return nullptr;
}

}  // namespace

WrittenLaterInBatch FieldsWrittenLaterInBatch(const ApplyResult& first_pass) {
    // Walked backwards: what the instructions after the current one wrote,
    // per object, is then complete when it is looked up.
    std::unordered_map<std::string, std::vector<std::string>> written_after;
    WrittenLaterInBatch written_later;
    const auto& entries = first_pass.instruction_results;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const std::string& object = DeviceActedOn(*entry);
        if (object.empty()) continue;
        // The lookup comes before this entry's own fields are added, so an instruction never
        // counts its own writes as later ones. If A, waiting for geometry, writes Channel and B
        // then writes Position to the same object, A is given only Position.
        if (entry->status == "pending_geometry") {
            const auto found = written_after.find(object);
            if (found != written_after.end()) written_later[entry->instruction_id] = found->second;
        }
        for (const auto& field : entry->fields) {
            if (WroteField(field)) AddOnce(written_after[object], field.vw_field);
        }
    }
    return written_later;
}

HeldWhenWritten FieldsHeldWhenWritten(const ApplyResult& first_pass) {
    HeldWhenWritten held;
    for (const auto& entry : first_pass.instruction_results) {
        if (entry.status != "pending_geometry") continue;
        for (const auto& field : entry.fields) {
            if (field.held_when_written) AddOnce(held[entry.instruction_id], field.vw_field);
        }
    }
    return held;
}

std::vector<FixturePayload> BuildCreationRechecks(const std::vector<FixturePayload>& batch,
                                                  const ApplyResult& parked,
                                                  const WrittenLaterInBatch& written_later,
                                                  const HeldWhenWritten* held_after_edit) {
    std::vector<FixturePayload> recheck;
    for (const auto& entry : parked.instruction_results) {
        if (entry.status != "pending_geometry") continue;
        const FixturePayload* payload = FindBatchPayload(batch, entry.instruction_id);
        // An entry without a payload cannot be sent again and is left out.
        if (payload == nullptr) continue;
        FixturePayload copy = *payload;
        copy.creation_recheck = true;
        copy.vectorworks_uid = entry.created_vectorworks_uid;
        for (const auto& field : entry.fields) {
            if (field.status == "field_missing") copy.recheck_missing_fields.emplace_back(field.vw_field, field.message);
        }
        if (const auto found = written_later.find(entry.instruction_id); found != written_later.end()) {
            for (const auto& name : found->second) {
                if (!NeverHeld(entry, name)) copy.recheck_overwritten_fields.push_back(name);
            }
        }
        if (held_after_edit != nullptr) {
            if (const auto found = held_after_edit->find(entry.instruction_id); found != held_after_edit->end()) {
                // The list names only fields that held their value, so it is not put through
                // NeverHeld. AddOnce is used because a later instruction's write may have put the
                // same name in above.
                for (const auto& name : found->second) AddOnce(copy.recheck_overwritten_fields, name);
            }
        }
        recheck.push_back(std::move(copy));
    }
    return recheck;
}

}  // namespace RGSync
