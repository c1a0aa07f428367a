// Checks of the truth of what the show holds and what it was told: no field
// blanked in the show while the drawing holds a value for it, and every
// acknowledgement true to what its instruction did to the drawing.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "world.h"

namespace RGSyncSim {
namespace {

const std::vector<std::string> kCheckedFields = {"Purpose",    "Color",      "Position",   "Gobo 1",    "Channel",
                                                 "X Location", "Y Location", "Z Location", "Rotation"};

bool IsChecked(const std::string& field) {
    return std::find(kCheckedFields.begin(), kCheckedFields.end(), field) != kCheckedFields.end();
}

// No value: an empty text, or a coordinate or angle of 0 (the drawing
// reports none for 0).
bool Blank(const std::string& field, const std::string& value) {
    if (value.empty()) return true;
    if (field.ends_with("Location") || field == "Rotation") {
        const double number = std::strtod(value.c_str(), nullptr);
        const double turn = std::fmod(std::fabs(number), 360.0);
        return field == "Rotation" ? std::min(turn, 360.0 - turn) < 1e-6 : std::fabs(number) < 1e-6;
    }
    return false;
}

}  // namespace

// A field the show held a value for at the last check is blank now, while
// every object of the drawing with that UUID holds a value for it: nothing
// in the drawing blanked it, so the plug-in reported a value it did not read.
void World::CheckNoFieldBlanked() {
    std::map<std::string, std::vector<VWSdk::ObjectHandle>> objects_of;
    for (const VWSdk::ObjectHandle device : Devices()) objects_of[UuidOf(device)].push_back(device);
    std::set<std::pair<std::string, std::string>> now;
    for (const auto& fixture : KnownFixtures()) {
        const auto objects = objects_of.find(fixture.vectorworks_uid);
        if (objects == objects_of.end()) continue;
        for (const std::string& field : kCheckedFields) {
            const auto shown = fixture.fields.find(field);
            const std::string value = shown == fixture.fields.end() ? std::string() : shown->second;
            const std::pair<std::string, std::string> key{fixture.vectorworks_uid, field};
            if (!Blank(field, value)) {
                now.insert(key);
                continue;
            }
            if (!shown_values_.contains(key)) continue;
            // Which of the objects the user pasted with one UUID is the
            // device changes with deletions; a reading on its way may hold
            // the values of one that is gone.
            if (pasted_uids_.contains(fixture.vectorworks_uid)) continue;
            const bool drawing_holds = std::none_of(
                objects->second.begin(), objects->second.end(),
                [&](VWSdk::ObjectHandle device) { return Blank(field, DrawingValue(device, field)); });
            if (drawing_holds) {
                Fail("the show's " + fixture.vectorworks_uid + " " + field + " went blank, the drawing holds '" +
                     DrawingValue(objects->second.front(), field) + "'");
            }
        }
    }
    shown_values_ = std::move(now);
}

// The plug-in changes or deletes a Lighting Device only when it is the
// device the host finds for its UUID, the one reported for it: a pasted copy
// that shares the UUID stands for nothing, and a change written to it is
// lost to the show.
void World::CheckWrittenObject(const char* call, VWSdk::ObjectHandle object) {
    const std::vector<VWSdk::ObjectHandle> devices = Devices();
    if (std::find(devices.begin(), devices.end(), object) == devices.end()) return;
    const std::string uid = UuidOf(object);
    if (uid.empty() || sim_.Objects().FindObjectByUuid(uid) == object) return;
    Fail(std::string(call) + " of the plug-in reached a copy of " + uid + ", not the device reported for it " +
         DescribePlace(uid));
}

void World::NoteDrawingWrite(const std::string& uid, const std::string& field) {
    written_at_[{uid, field}] = ++write_counter_;
}

// Called with every apply batch's result, in the batch's order: a later
// instruction's writes come after an earlier one's. A creation's re-check
// writes nothing: it only gives the instruction the status it will be
// acknowledged with, judged from when its first pass wrote.
void World::NoteAppliedWrites(const RGSync::ApplyResult& result) {
    if (recheck_batch_) {
        for (const RGSync::InstructionApplyResult& entry : result.instruction_results) {
            if (const auto found = applied_.find(entry.instruction_id); found != applied_.end())
                found->second.status = RGSync::WireText(entry.status);
        }
        return;
    }
    std::map<std::string, std::string> operation_of;
    for (const auto& instruction : service_.Show().Instructions())
        operation_of[instruction.instruction_id] = instruction.operation;
    const auto uid_of = [](const RGSync::InstructionApplyResult& entry) -> const std::string& {
        return entry.created_vectorworks_uid.empty() ? entry.vectorworks_uid : entry.created_vectorworks_uid;
    };
    const auto touches_all = [&](const RGSync::InstructionApplyResult& entry) {
        // A deletion (which may leave a copy as the device), or an
        // instruction that failed part-way, may have changed any field.
        return operation_of[entry.instruction_id] == "delete_object" ||
               (entry.status != RGSync::InstructionStatus::Applied &&
                entry.status != RGSync::InstructionStatus::AlreadyCurrent &&
                entry.status != RGSync::InstructionStatus::Partial &&
                entry.status != RGSync::InstructionStatus::PendingGeometry);
    };
    for (const RGSync::InstructionApplyResult& entry : result.instruction_results) {
        const std::string& uid = uid_of(entry);
        const uint64_t order = ++write_counter_;
        // Carried out again in the same memory, an applied deletion finds
        // nothing to delete: what it did the first time still stands.
        const auto before = applied_.find(entry.instruction_id);
        const bool deleted_before = before != applied_.end() && before->second.memory == forgotten_ &&
                                    before->second.deleted;
        applied_[entry.instruction_id] = {order, std::string(RGSync::WireText(entry.status)), forgotten_, {}, VWSdk::kNoObject, false,
                                          deleted_before || (operation_of[entry.instruction_id] == "delete_object" &&
                                                             entry.status == RGSync::InstructionStatus::Applied)};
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
        const VWSdk::ObjectHandle device = sim_.Objects().FindObjectByUuid(uid);
        Applied& applied = applied_[entry->instruction_id];
        applied.object_unknown = device != VWSdk::kNoObject && UuidShared(uid);
        if (device != VWSdk::kNoObject && !applied.object_unknown) {
            applied.device = device;
            for (const RGSync::FieldApplyResult& field : entry->fields) {
                if (field.status != RGSync::FieldStatus::Applied || !IsChecked(field.vw_field) ||
                    touched_later.contains({uid, field.vw_field})) {
                    continue;
                }
                if (SameValue(field.vw_field, DrawingValue(device, field.vw_field), field.value))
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
// drawing with the instruction's UUID; else the device the host finds for
// that UUID, unless several objects carry it or did when it was written.
VWSdk::ObjectHandle World::JudgedDevice(const Applied& applied, const std::string& uid) {
    if (applied.object_unknown) return VWSdk::kNoObject;
    if (applied.device != VWSdk::kNoObject) {
        const std::vector<VWSdk::ObjectHandle> devices = Devices();
        if (std::find(devices.begin(), devices.end(), applied.device) != devices.end() &&
            UuidOf(applied.device) == uid) {
            return applied.device;
        }
    }
    if (UuidShared(uid)) return VWSdk::kNoObject;
    return sim_.Objects().FindObjectByUuid(uid);
}

// Every acknowledgement the show took in since the last check, judged by
// what its instruction did to the drawing: an applied deletion is never
// acknowledged "object_missing" (unless the configuration was reset since, or
// the application restarted while the host refused to store the outcome); a
// field the host held right after the instruction wrote it is never
// acknowledged as not retained with another value (whatever wrote that value
// later, the instruction's own write took); and a field acknowledged applied
// holds its value unless a later write (a later instruction, the user)
// changed it since.
void World::CheckAcknowledgementTruth() {
    for (const auto& instruction : service_.Show().Instructions()) {
        size_t& judged = acknowledgements_judged_[instruction.instruction_id];
        if (instruction.acknowledgement_ids.size() <= judged) continue;
        judged = instruction.acknowledgement_ids.size();
        if (options_.trace != nullptr) {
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
            if (instruction.status != "applied" && !instruction.message.empty())
                line += " \"" + instruction.message + "\"";
            Trace(line);
        }
        const auto applied = applied_.find(instruction.instruction_id);
        if (applied == applied_.end()) continue;
        if (instruction.operation == "delete_object" && instruction.status == "object_missing" &&
            applied->second.deleted && applied->second.memory == forgotten_) {
            Fail("instruction " + instruction.instruction_id + " deleted " + instruction.vectorworks_uid +
                 " from the drawing and was acknowledged object_missing");
            continue;
        }
        for (const auto& field : instruction.field_acks) {
            if ((field.status == "not_retained" || field.status == "error") && field.observed_value &&
                applied->second.held.contains(field.vw_field)) {
                Fail("instruction " + instruction.instruction_id + " was acknowledged with " + field.vw_field +
                     "='" + field.value + "' " + field.status + " (observed '" + *field.observed_value +
                     "'), the host held it right after the write");
            }
        }
        if (instruction.status != "applied" && instruction.status != "partial") continue;
        const std::string& uid = instruction.created_vectorworks_uid.empty() ? instruction.vectorworks_uid
                                                                             : instruction.created_vectorworks_uid;
        const VWSdk::ObjectHandle device = JudgedDevice(applied->second, uid);
        if (device == VWSdk::kNoObject) continue;  // deleted since, or which object is unknown
        for (const auto& field : instruction.field_acks) {
            if (field.status != "applied" || !IsChecked(field.vw_field)) continue;
            const auto written = written_at_.find({uid, field.vw_field});
            if (written != written_at_.end() && written->second > applied->second.order) continue;
            const std::string drawn = DrawingValue(device, field.vw_field);
            if (!SameValue(field.vw_field, drawn, field.value)) {
                Fail("instruction " + instruction.instruction_id + " was acknowledged with " + uid + " " +
                     field.vw_field + "='" + field.value + "' applied, the drawing holds '" + drawn + "'");
            }
        }
    }
}

}  // namespace RGSyncSim
