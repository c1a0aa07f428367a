/*
 * Holds an apply whose created objects still wait for their geometry and brings each such
 * instruction to a final status. Park takes the run and its first pass; TakePoll paces the polls,
 * Rechecks builds the payloads for the pending instructions, and Judge merges what their recheck
 * found back into the held apply. An instruction still pending at the deadline ends as an error,
 * and TakeCompleted hands the run and the apply out. What the first pass wrote is worked out once,
 * at parking, because Judge overwrites the entries it is read from.
 */
#include "sync/parked_apply.h"

#include <algorithm>
#include <utility>

#include "sync/apply_outcomes.h"

namespace RGSync {
namespace {

// Both times count from the moment of parking, so at one poll per 100 ms an apply is polled about
// 300 times at most before its 30 seconds are over.
constexpr std::chrono::seconds kPendingGeometryDeadline{30};
constexpr std::chrono::milliseconds kPendingGeometryPollStep{100};

const InstructionApplyResult* FindInstructionResult(const ApplyResult& apply, const std::string& instruction_id) {
    for (const auto& entry : apply.instruction_results) {
        if (entry.instruction_id == instruction_id) return &entry;
    }
    return nullptr;
}

// A later write explains a changed value only when the host held it.
bool WroteField(const FieldApplyResult& field) {
    // A field without a name could not be matched against another instruction's fields.
    return !field.vw_field.empty() && field.status == FieldStatus::Applied;
}

// The first pass wrote the field and read another value back at once: the
// host never held it, whatever wrote the field later.
bool NeverHeld(const InstructionApplyResult& entry, const std::string& name) {
    // The first field of that name decides. A field this instruction did not apply gives false, so
    // a later write to it still counts as an explanation.
    for (const auto& field : entry.fields) {
        if (field.vw_field != name) continue;
        const std::vector<std::string>& held = entry.controller.fields_held_when_written;
        return field.status == FieldStatus::Applied && std::find(held.begin(), held.end(), name) == held.end();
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

// Example: instruction 1 is pending and applied field F on an object, and instruction 2 then
// applied F on the same object. The backward walk records F from 2 first, so the lookup for 1
// finds it and F is excused for 1, provided the host held the value 1 wrote.
WrittenLaterInBatch FieldsWrittenLaterInBatch(const ApplyResult& first_pass) {
    // Walked backwards: what the instructions after the current one wrote,
    // per object, is then complete when it is looked up.
    std::unordered_map<std::string, std::vector<std::string>> written_after;
    WrittenLaterInBatch written_later;
    const auto& entries = first_pass.instruction_results;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        // An answer from a kept outcome wrote nothing in this batch.
        if (entry->controller.answered_from_kept_outcome) continue;
        const std::string& object = DeviceActedOn(*entry);
        if (object.empty()) continue;
        if (entry->status == InstructionStatus::PendingGeometry) {
            const auto found = written_after.find(object);
            if (found != written_after.end()) {
                std::vector<std::string> excused;
                for (const auto& name : found->second) {
                    if (!NeverHeld(*entry, name)) excused.push_back(name);
                }
                if (!excused.empty()) written_later[entry->instruction_id] = std::move(excused);
            }
        }
        // Recorded only after the lookup above, so that an instruction's own writes never excuse
        // its own fields.
        for (const auto& field : entry->fields) {
            if (WroteField(field)) AddOnce(written_after[object], field.vw_field);
        }
    }
    return written_later;
}

HeldWhenWritten FieldsHeldWhenWritten(const ApplyResult& first_pass) {
    HeldWhenWritten held;
    for (const auto& entry : first_pass.instruction_results) {
        if (entry.status != InstructionStatus::PendingGeometry) continue;
        for (const auto& name : entry.controller.fields_held_when_written) AddOnce(held[entry.instruction_id], name);
    }
    return held;
}

std::vector<FixturePayload> BuildCreationRechecks(const std::vector<FixturePayload>& batch,
                                                  const ApplyResult& parked,
                                                  const WrittenLaterInBatch& written_later,
                                                  const HeldWhenWritten* held_after_edit) {
    std::vector<FixturePayload> recheck;
    for (const auto& entry : parked.instruction_results) {
        if (entry.status != InstructionStatus::PendingGeometry) continue;
        const FixturePayload* payload = FindBatchPayload(batch, entry.instruction_id);
        // Without its payload an instruction cannot be rechecked; it stays pending until Judge
        // meets the deadline.
        if (payload == nullptr) continue;
        FixturePayload copy = *payload;
        copy.creation_recheck = true;
        // The recheck is aimed at the object the first pass created, not at the UID the
        // instruction came with.
        copy.vectorworks_uid = entry.created_vectorworks_uid;
        for (const auto& field : entry.fields) {
            // Fields the last pass found missing travel along with their messages.
            if (field.status == FieldStatus::FieldMissing) copy.recheck_missing_fields.emplace_back(field.vw_field, field.message);
        }
        if (const auto found = written_later.find(entry.instruction_id); found != written_later.end()) {
            copy.recheck_overwritten_fields = found->second;
        }
        if (held_after_edit != nullptr) {
            if (const auto found = held_after_edit->find(entry.instruction_id); found != held_after_edit->end()) {
                // Joined without duplicates: F and G written later plus G and H held when written
                // give F, G, H.
                for (const auto& name : found->second) AddOnce(copy.recheck_overwritten_fields, name);
            }
        }
        recheck.push_back(std::move(copy));
    }
    return recheck;
}

bool HasPendingGeometry(const ApplyResult& apply) {
    for (const auto& entry : apply.instruction_results) {
        if (entry.status == InstructionStatus::PendingGeometry) return true;
    }
    return false;
}

// Works on a copy, so the parked apply itself stays pending. Only pending instructions become
// errors, and within them only pending fields; a field that already has its own status keeps it.
ApplyResult InterruptedApplyOutcome(const ApplyResult& parked) {
    ApplyResult outcome = parked;
    for (auto& entry : outcome.instruction_results) {
        if (entry.status != InstructionStatus::PendingGeometry) continue;
        entry.status = InstructionStatus::Error;
        entry.message = kRetainedFixtureInterruptedMessage;
        for (auto& field : entry.fields) {
            if (field.status == FieldStatus::PendingGeometry) field.status = FieldStatus::Error;
        }
    }
    return outcome;
}

ApplyResult OutcomeToAcknowledge(const ApplyResult& apply) {
    return HasPendingGeometry(apply) ? InterruptedApplyOutcome(apply) : apply;
}

// The two field tables are built from the member apply_, since the parameter has been moved from
// by then; apply_ must therefore stay declared before them.
ParkedApply::ParkedApply(SyncRunResult result, ApplyResult apply, Clock::time_point now, uint64_t drawing_edits)
    : result_(std::move(result)),
      apply_(std::move(apply)),
      deadline_(now + kPendingGeometryDeadline),
      next_poll_(now + kPendingGeometryPollStep),
      written_later_(FieldsWrittenLaterInBatch(apply_)),
      held_when_written_(FieldsHeldWhenWritten(apply_)),
      drawing_edits_at_apply_(drawing_edits) {}

// Run and apply are copied, so the caller's own stay usable whether or not something is parked.
std::optional<ParkedApply> ParkedApply::Park(const SyncRunResult& result, const ApplyResult& apply,
                                             Clock::time_point now, uint64_t drawing_edits) {
    if (!HasPendingGeometry(apply)) return std::nullopt;
    return ParkedApply(result, apply, now, drawing_edits);
}

bool ParkedApply::TakePoll(Clock::time_point now) {
    if (now < next_poll_) return false;
    // Counted from this poll, not from the time it was due: a poll due at 100 ms but taken at 350
    // ms makes the next one due at 450 ms, with no burst to catch up.
    next_poll_ = now + kPendingGeometryPollStep;
    return true;
}

std::vector<FixturePayload> ParkedApply::Rechecks(uint64_t drawing_edits) const {
    // Once the drawing was edited, a value the host held when written may have been changed by
    // that edit, so those fields are excused too. Without an edit only later writes of the batch
    // explain a difference.
    const bool edited_since = drawing_edits != drawing_edits_at_apply_;
    return BuildCreationRechecks(result_.apply_batch, apply_, written_later_,
                                 edited_since ? &held_when_written_ : nullptr);
}

void ParkedApply::Judge(const ApplyResult& rechecked, Clock::time_point now) {
    for (auto& entry : apply_.instruction_results) {
        if (entry.status != InstructionStatus::PendingGeometry) continue;
        const InstructionApplyResult* fresh = FindInstructionResult(rechecked, entry.instruction_id);
        // An instruction that is absent from the recheck or deferred by it learned nothing new and
        // keeps its pending entry for the next poll.
        if (fresh != nullptr && fresh->status != InstructionStatus::Deferred) {
            // The recheck ran under the created object's UID, so the instruction's own UID is
            // saved before the entry is replaced and put back afterwards. The created UID is
            // restored only when the recheck gave none; the next Rechecks needs it.
            std::string vectorworks_uid = std::move(entry.vectorworks_uid);
            std::string created_uid = std::move(entry.created_vectorworks_uid);
            entry = *fresh;
            entry.vectorworks_uid = std::move(vectorworks_uid);
            if (entry.created_vectorworks_uid.empty()) entry.created_vectorworks_uid = std::move(created_uid);
        }
        // Tested after the merge, so a recheck that completes the instruction at or past the
        // deadline still counts.
        if (entry.status == InstructionStatus::PendingGeometry && now >= deadline_) {
            entry.status = InstructionStatus::Error;
            entry.message = kRetainedFixtureTimeoutMessage;
        }
    }
}

// Moves both members out, so the parked apply must not be used afterwards. It does not check for
// entries still pending.
std::pair<SyncRunResult, ApplyResult> ParkedApply::TakeCompleted() && {
    return {std::move(result_), std::move(apply_)};
}

}  // namespace RGSync
