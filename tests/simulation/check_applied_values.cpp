#include <map>
#include <set>

#include "checkers.h"
#include "drawing_view.h"
#include "field_rules.h"
#include "apply/apply_driver.h"

namespace RGSyncSim {

void AppliedValuesHeld::BatchApplied(const RGSync::ApplyResult& result) {
    struct Claim {
        std::string instruction_id;
        std::string value;
        std::string status;
    };
    std::map<std::pair<std::string, std::string>, Claim> claims;
    std::set<std::string> touched_later;
    for (auto entry = result.instruction_results.rbegin(); entry != result.instruction_results.rend();
         ++entry) {
        const bool created = !entry->created_vectorworks_uid.empty();
        const std::string& uid = created ? entry->created_vectorworks_uid : entry->vectorworks_uid;
        const bool skip = RGSync::WireText(entry->status) == "pending_geometry";
        for (const RGSync::FieldApplyResult& field : entry->fields) {
            if (skip || touched_later.contains(uid + "\n" + field.vw_field) || !IsCheckedField(field.vw_field)) {
                continue;
            }
            if (RGSync::WireText(field.status) == "applied") {
                claims.try_emplace({uid, field.vw_field},
                                   Claim{entry->instruction_id,
                                         field.has_observed_value ? field.observed_value : field.value, "applied"});
            } else if (RGSync::WireText(field.status) == "already_current" && !created && !IsGeometryField(field.vw_field)) {
                claims.try_emplace({uid, field.vw_field},
                                   Claim{entry->instruction_id, field.value, "already current"});
            }
        }
        for (const RGSync::FieldApplyResult& field : entry->fields)
            touched_later.insert(uid + "\n" + field.vw_field);
        // A later deletion leaves the device's pasted copy, if any, as the
        // device of that UUID: earlier writes are not judged on the copy.
        const bool deleted = RGSync::WireText(entry->status) == "applied" && entry->message == RGSync::kObjectDeletedMessage;
        if (deleted || (RGSync::WireText(entry->status) != "applied" && RGSync::WireText(entry->status) != "already_current" && RGSync::WireText(entry->status) != "partial")) {
            for (const std::string& field : kCheckedFields) touched_later.insert(uid + "\n" + field);
        }
    }
    for (const auto& [key, claim] : claims) {
        const VWSdk::ObjectHandle device = sight_.sim.Objects().FindObjectByUuid(key.first);
        // The device the host finds for the UUID is the object the batch
        // wrote, pasted copies or not (every write reaches that device, see
        // WritesReachTheDevice; only a deletion in the batch changes which
        // object it is, and a deletion ends the claims before it).
        if (device == VWSdk::kNoObject) continue;  // deleted later in the batch
        const std::string drawn = DrawingValue(sight_.sim, device, key.second);
        if (!SameValue(key.second, drawn, claim.value)) {
            sight_.fail("instruction " + claim.instruction_id + " reports " + key.first + " " + key.second + "='" +
                        claim.value + "' " + claim.status + ", the drawing holds '" + drawn + "'");
        }
    }
}

}  // namespace RGSyncSim
