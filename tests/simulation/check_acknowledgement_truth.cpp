#include <algorithm>

#include "checkers.h"
#include "drawing_view.h"
#include "field_rules.h"

namespace RGSyncSim {

void AcknowledgementsTrue::UserWrote(const std::string& uid, const std::string& field, const std::string&, bool) {
    NoteWrite(uid, field);
}

// The device reported for the UUID is another object now: every value of
// it, its channel included, is the drawing's, whoever wrote it.
void AcknowledgementsTrue::DeviceReplaced(const std::string& uid, bool) {
    for (const std::string& field : kCheckedFields) NoteWrite(uid, field);
}

void AcknowledgementsTrue::BatchStarting(const std::vector<RGSync::FixturePayload>& payloads) {
    recheck_batch_ = !payloads.empty() && payloads.front().creation_recheck;
}

// Every apply batch's result, in the batch's order: a later instruction's
// writes come after an earlier one's. A creation's re-check writes nothing:
// it only gives the instruction the status it will be acknowledged with,
// judged from when its first pass wrote.
void AcknowledgementsTrue::BatchApplied(const RGSync::ApplyResult& result) {
    if (recheck_batch_) {
        for (const RGSync::InstructionApplyResult& entry : result.instruction_results) {
            if (const auto found = applied_.find(entry.instruction_id); found != applied_.end())
                found->second.status = RGSync::WireText(entry.status);
        }
        return;
    }
    std::map<std::string, std::string> operation_of;
    for (const auto& instruction : sight_.show.Instructions())
        operation_of[instruction.instruction_id] = instruction.operation;
    const auto uid_of = [](const RGSync::InstructionApplyResult& entry) -> const std::string& {
        return entry.created_vectorworks_uid.empty() ? entry.vectorworks_uid : entry.created_vectorworks_uid;
    };
    const auto touches_all = [&](const RGSync::InstructionApplyResult& entry) {
        // A deletion (which may leave a copy as the device), or an
        // instruction that failed part-way, may have changed any field.
        return operation_of[entry.instruction_id] == "delete_object" ||
               (RGSync::WireText(entry.status) != "applied" && RGSync::WireText(entry.status) != "already_current" && RGSync::WireText(entry.status) != "partial" &&
                RGSync::WireText(entry.status) != "pending_geometry");
    };
    for (const RGSync::InstructionApplyResult& entry : result.instruction_results) {
        const std::string& uid = uid_of(entry);
        const uint64_t order = ++counter_;
        // Carried out again in the same memory, an applied deletion finds
        // nothing to delete: what it did the first time still stands.
        const auto before = applied_.find(entry.instruction_id);
        const bool deleted_before =
            before != applied_.end() && before->second.memory == memory_ && before->second.deleted;
        applied_[entry.instruction_id] = {order, std::string(RGSync::WireText(entry.status)), memory_, {}, VWSdk::kNoObject,
                                          deleted_before || (operation_of[entry.instruction_id] == "delete_object" &&
                                                             RGSync::WireText(entry.status) == "applied")};
        for (const RGSync::FieldApplyResult& field : entry.fields) written_at_[{uid, field.vw_field}] = order;
        if (touches_all(entry)) {
            for (const std::string& field : kCheckedFields) written_at_[{uid, field}] = order;
        }
    }
    // Walked backwards: the fields each instruction wrote that the drawing
    // still holds as requested at the end of the batch, with nothing later in
    // the batch touching them, are fields the host held after the write.
    std::set<std::pair<std::string, std::string>> touched_later;
    const auto& entries = result.instruction_results;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const std::string& uid = uid_of(*entry);
        const VWSdk::ObjectHandle device = sight_.sim.Objects().FindObjectByUuid(uid);
        Applied& applied = applied_[entry->instruction_id];
        // The device the host finds for the UUID is the object written, even
        // where pasted copies share the UUID (see AppliedValuesHeld).
        if (device != VWSdk::kNoObject) {
            applied.device = device;
            for (const RGSync::FieldApplyResult& field : entry->fields) {
                if (RGSync::WireText(field.status) != "applied" || !IsCheckedField(field.vw_field) ||
                    touched_later.contains({uid, field.vw_field})) {
                    continue;
                }
                if (SameValue(field.vw_field, DrawingValue(sight_.sim, device, field.vw_field), field.value))
                    applied.held.insert(field.vw_field);
            }
        }
        for (const RGSync::FieldApplyResult& field : entry->fields) touched_later.insert({uid, field.vw_field});
        if (touches_all(*entry)) {
            for (const std::string& field : kCheckedFields) touched_later.insert({uid, field});
        }
    }
}

// The object an applied instruction wrote, when it is still a device of the
// drawing with the instruction's UUID; else (the drawing was read again from
// its file, which gives every object a new handle) the device the host finds
// for that UUID, unless several objects carry it.
VWSdk::ObjectHandle AcknowledgementsTrue::JudgedDevice(const Applied& applied, const std::string& uid) {
    if (applied.device != VWSdk::kNoObject) {
        const std::vector<VWSdk::ObjectHandle> devices = Devices(sight_.sim);
        if (std::find(devices.begin(), devices.end(), applied.device) != devices.end() &&
            UuidOf(sight_.sim, applied.device) == uid) {
            return applied.device;
        }
    }
    if (UuidShared(sight_.sim, uid)) return VWSdk::kNoObject;
    return sight_.sim.Objects().FindObjectByUuid(uid);
}

void AcknowledgementsTrue::TraceAcknowledgement(const RGSync::Reference::ShowInstruction& instruction) {
    std::string line = "  acknowledged " + instruction.instruction_id + " " + instruction.operation + " " +
                       instruction.vectorworks_uid +
                       (instruction.created_vectorworks_uid.empty()
                            ? std::string()
                            : " created " + instruction.created_vectorworks_uid) +
                       " " + instruction.status;
    for (const auto& field : instruction.field_acks) {
        line += " " + field.vw_field + "=" + field.value + ":" + field.status;
        if (field.observed_value) line += "(observed " + *field.observed_value + ")";
    }
    if (instruction.status != "applied" && !instruction.message.empty()) line += " \"" + instruction.message + "\"";
    sight_.trace(line);
}

void AcknowledgementsTrue::AfterStep() {
    for (const auto& instruction : sight_.show.Instructions()) {
        size_t& judged = judged_[instruction.instruction_id];
        if (instruction.acknowledgement_ids.size() <= judged) continue;
        judged = instruction.acknowledgement_ids.size();
        if (sight_.tracing) TraceAcknowledgement(instruction);
        const auto applied = applied_.find(instruction.instruction_id);
        if (applied == applied_.end()) continue;
        if (instruction.operation == "delete_object" && instruction.status == "object_missing" &&
            applied->second.deleted && applied->second.memory == memory_) {
            sight_.fail("instruction " + instruction.instruction_id + " deleted " + instruction.vectorworks_uid +
                        " from the drawing and was acknowledged object_missing");
            continue;
        }
        for (const auto& field : instruction.field_acks) {
            if ((field.status == "not_retained" || field.status == "error") && field.observed_value &&
                applied->second.held.contains(field.vw_field)) {
                sight_.fail("instruction " + instruction.instruction_id + " was acknowledged with " +
                            field.vw_field + "='" + field.value + "' " + field.status + " (observed '" +
                            *field.observed_value + "'), the host held it right after the write");
            }
        }
        if (instruction.status != "applied" && instruction.status != "partial") continue;
        const std::string& uid = instruction.created_vectorworks_uid.empty() ? instruction.vectorworks_uid
                                                                             : instruction.created_vectorworks_uid;
        const VWSdk::ObjectHandle device = JudgedDevice(applied->second, uid);
        if (device == VWSdk::kNoObject) continue;  // deleted since, or which object is unknown
        for (const auto& field : instruction.field_acks) {
            if (field.status != "applied" || !IsCheckedField(field.vw_field)) continue;
            const auto written = written_at_.find({uid, field.vw_field});
            if (written != written_at_.end() && written->second > applied->second.order) continue;
            const std::string drawn = DrawingValue(sight_.sim, device, field.vw_field);
            if (!SameValue(field.vw_field, drawn, field.value)) {
                sight_.fail("instruction " + instruction.instruction_id + " was acknowledged with " + uid + " " +
                            field.vw_field + "='" + field.value + "' applied, the drawing holds '" + drawn + "'");
            }
        }
    }
}

}  // namespace RGSyncSim
