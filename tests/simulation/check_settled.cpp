/*
 * Judges the end state, once the loop has settled: instructions must be acknowledged or withdrawn,
 * drawing and show must hold the same devices and values, and no user edit may have vanished.
 * While the simulation runs, the event methods record the last change to each field and the moment
 * each instruction was last pulled, on one shared counter. AtEnd compares these numbers to tell an
 * edit that was lost from one that an instruction could rightly replace. The events must therefore
 * arrive in the order they happened.
 */
#include <algorithm>

#include "checkers.h"
#include "drawing_view.h"
#include "field_rules.h"

namespace RGSyncSim {

using RGSync::Reference::InstructionState;

void SettledAgreement::UserWrote(const std::string& uid, const std::string& field, const std::string& value,
                                 bool on_device) {
    // A copy that shares the UUID of the device the host finds is not the
    // device reported for it: its edit is the drawing's, not the show's.
    if (on_device) last_change_[{uid, field}] = {Side::User, value, ++counter_};
}

// Replaces a user edit recorded for the same field, so AtEnd no longer demands that the edit
// survive.
void SettledAgreement::ShowQueued(const std::string& uid, const std::string& field, const std::string& value) {
    last_change_[{uid, field}] = {Side::Show, value, ++counter_};
}

// What was known of the old device (the user's last edits) no longer
// describes the device.
void SettledAgreement::DeviceReplaced(const std::string& uid, bool known_before) {
    // Without earlier knowledge of the device, the recorded edits stay and are still judged.
    if (!known_before) return;
    for (const std::string& field : kEditedFields) last_change_.erase({uid, field});
    for (const std::string& field : kGeometryFields) last_change_.erase({uid, field});
}

// Ids accumulate over the whole simulation. AtEnd does not report lost edits on the fields these
// instructions carry.
void SettledAgreement::LeasesRanOut(const std::vector<std::string>& instruction_ids) {
    requeued_.insert(instruction_ids.begin(), instruction_ids.end());
}

// Stores the counter without advancing it. An edit numbered 5 followed by a pull is stored as
// pulled at 5, so the pull does not precede it; the next edit gets 6 and does come after the pull.
void SettledAgreement::RunFinished(const RGSync::SyncRunResult& result, const std::vector<MetFault>&) {
    for (const RGSync::ApplyInstruction& instruction : result.instructions)
        last_pulled_at_[instruction.instruction_id] = counter_;
}

void SettledAgreement::AtEnd() {
    const auto instructions = sight_.show.Instructions();
    for (const auto& instruction : instructions) {
        if (instruction.state != InstructionState::Acknowledged &&
            instruction.state != InstructionState::Withdrawn) {
            sight_.fail("instruction " + instruction.instruction_id + " (" + instruction.operation +
                        ") never acknowledged after the loop settled (pulled " +
                        std::to_string(instruction.pull_count) + " times, last status '" + instruction.status +
                        "': " + instruction.message + ")");
        }
    }
    std::set<std::pair<std::string, std::string>> replayed;
    std::map<std::pair<std::string, std::string>, uint64_t> show_delivered_at;
    for (const auto& instruction : instructions) {
        // An instruction that created a device is booked under the UUID of the created object,
        // which is the one the drawing lists.
        const std::string& uid = instruction.created_vectorworks_uid.empty() ? instruction.vectorworks_uid
                                                                             : instruction.created_vectorworks_uid;
        const bool requeued = requeued_.contains(instruction.instruction_id);
        const auto pulled = last_pulled_at_.find(instruction.instruction_id);
        for (const auto& [field, value] : instruction.values) {
            if (requeued) replayed.insert({uid, field});
            if (pulled == last_pulled_at_.end()) continue;
            uint64_t& at = show_delivered_at[{uid, field}];
            // Several instructions can carry the same field; the latest pull decides.
            at = std::max(at, pulled->second);
        }
    }
    std::map<std::string, RGSync::Reference::ShowFixture> show;
    for (auto& fixture : KnownFixtures(sight_.show)) show[fixture.vectorworks_uid] = fixture;
    std::set<std::string> drawing_uids;
    VWSim::SimVectorworks& sim = sight_.sim;
    for (const VWSdk::ObjectHandle object : Devices(sim)) {
        // An object without a counterpart in the show gets one failure, and its fields are not
        // compared.
        const std::string uid = UuidOf(sim, object);
        // Objects that share a UUID are one device: the one the host finds.
        if (!drawing_uids.insert(uid).second) continue;
        const VWSdk::ObjectHandle device = sim.Objects().FindObjectByUuid(uid);
        const auto found = show.find(uid);
        if (found == show.end()) {
            sight_.fail("device " + uid + " of the drawing is not in the show " + DescribePlace(sim, uid));
            continue;
        }
        for (const std::string& field : kCheckedFields) {
            const std::string drawn = DrawingValue(sim, device, field);
            const auto shown = found->second.fields.find(field);
            const std::string show_value = shown == found->second.fields.end() ? std::string() : shown->second;
            if (!SameValue(field, drawn, show_value)) {
                sight_.fail("device " + uid + " " + field + ": drawing '" + drawn + "', show '" + show_value + "'");
            }
            // An edit is lost only if it was the last change, the drawing no longer holds it, the
            // device was not pasted, no requeued instruction carries the field, and the last pull
            // came before it. A field no instruction delivered reads as 0 here, below every edit's
            // number, so its edit is judged.
            const auto last = last_change_.find({uid, field});
            if (last != last_change_.end() && last->second.side == Side::User && !pasted_.contains(uid) &&
                !SameValue(field, drawn, last->second.value) && !replayed.contains({uid, field}) &&
                show_delivered_at[{uid, field}] < last->second.order) {
                sight_.fail("the user's edit of " + uid + " " + field + " to '" + last->second.value + "' was lost");
            }
        }
    }
    // The loop above starts from the drawing; this one finds fixtures that only the show has.
    for (const auto& [uid, fixture] : show) {
        if (!drawing_uids.contains(uid)) sight_.fail("fixture " + uid + " of the show is not in the drawing");
    }
}

}  // namespace RGSyncSim
