/*
 * Checks that an instruction meets its target in the state its run read it. RunFinished stores,
 * per instruction, the object and checked field values found in the run's reading. BatchStarting
 * resolves the target again just before the batch is applied and fails if it was absent from the
 * reading, is now another object, or holds a different value. Both sides look for the target by
 * identity first and by UUID second, and must keep doing so alike, or unchanged devices would seem
 * to have changed.
 */
#include <algorithm>
#include <utility>

#include "checkers.h"
#include "drawing_view.h"
#include "field_rules.h"

namespace RGSyncSim {
namespace {

// These operations look for a device by its fixture id before its UUID; all others go by UUID
// alone.
bool FoundByIdentity(const RGSync::FixturePayload& payload) {
    return payload.operation == "create_object" || payload.operation == "repair_object";
}

}  // namespace

void InstructionsMeetTheirReading::RunFinished(const RGSync::SyncRunResult& result,
                                               const std::vector<MetFault>& /*faults*/) {
    const std::vector<RGSync::FixturePayload>& reading = result.input.payloads;
    for (const RGSync::FixturePayload& payload : result.apply_batch) {
        // For such runs the reading is not used as a yardstick. Erasing also removes what an
        // earlier run stored for the instruction, so BatchStarting skips it.
        if (!result.input.observe || result.mapping_changed || result.adoption_present) {
            at_reading_.erase(payload.instruction_id);
            continue;
        }
        // The id must not be empty, or a payload without one would match the first device that has
        // none either.
        const auto carries = [&](const RGSync::FixturePayload& device) {
            return FoundByIdentity(payload) && !payload.rigbinder_fixture_id.empty() &&
                   device.rigbinder_fixture_id == payload.rigbinder_fixture_id;
        };
        auto found = std::find_if(reading.begin(), reading.end(), carries);
        if (found == reading.end()) {
            found = std::find_if(reading.begin(), reading.end(), [&](const RGSync::FixturePayload& device) {
                return device.vectorworks_uid == payload.vectorworks_uid;
            });
        }
        TargetAtReading& target = at_reading_[payload.instruction_id];
        // Clears what an earlier pull stored. If the reading has no such device, the entry stays
        // in the map as not present, which BatchStarting reports when a target exists by then.
        target = TargetAtReading{};
        if (found == reading.end()) continue;
        target.present = true;
        target.object = found->read_from_object;
        // Every checked field gets an entry, empty if the reading lacks it, so the at() calls in
        // BatchStarting find each one.
        for (const std::string& field : kCheckedFields) {
            const auto value = found->fields.find(field);
            target.fields[field] = value == found->fields.end() ? std::string() : value->second;
        }
    }
}

std::string InstructionsMeetTheirReading::IdentityOf(VWSdk::ObjectHandle device) {
    VWSim::SimVectorworks& sim = sight_.sim;
    // The simulated faults are set aside while the checker reads and put back afterwards, so that
    // its own lookups neither meet them nor alter them.
    const VWSim::SimFaults faults = std::exchange(sim.Faults(), VWSim::SimFaults{});
    const VWSdk::ObjectHandle record = sim.Records().FindAttachedRecord(device, "__Rigbinder Fixture Identity");
    // A device without the record yields an empty identity, which cannot match because TargetNow
    // searches only for ids that are not empty.
    std::string identity = record ? sim.Records().ReadRecordField(record, "Fixture Sync ID") : std::string();
    sim.Faults() = faults;
    return identity;
}

// The device the instruction would change now, as the apply resolves it.
VWSdk::ObjectHandle InstructionsMeetTheirReading::TargetNow(const RGSync::FixturePayload& payload) {
    const std::vector<VWSdk::ObjectHandle> devices = Devices(sight_.sim);
    if (FoundByIdentity(payload) && !payload.rigbinder_fixture_id.empty()) {
        for (const VWSdk::ObjectHandle device : devices) {
            if (IdentityOf(device) == payload.rigbinder_fixture_id) return device;
        }
    }
    const VWSdk::ObjectHandle device = sight_.sim.Objects().FindObjectByUuid(payload.vectorworks_uid);
    // The UUID may belong to an object that is not among the drawing's devices; that counts as no
    // target.
    return std::find(devices.begin(), devices.end(), device) != devices.end() ? device : VWSdk::kNoObject;
}

void InstructionsMeetTheirReading::BatchStarting(const std::vector<RGSync::FixturePayload>& payloads) {
    // The flag on the first payload exempts the whole batch.
    if (!payloads.empty() && payloads.front().creation_recheck) return;
    for (const RGSync::FixturePayload& payload : payloads) {
        const auto found = at_reading_.find(payload.instruction_id);
        if (found == at_reading_.end()) continue;
        const TargetAtReading& read = found->second;
        const VWSdk::ObjectHandle now = TargetNow(payload);
        // With no target in the drawing there is no device whose state could have changed.
        if (now == VWSdk::kNoObject) continue;
        std::string changed;
        // The order matters: field values are stored only for a target that was present, and they
        // are worth comparing only on the same object.
        if (!read.present) {
            changed = "it was not in the drawing when its run read it";
        } else if (read.object != now.Value()) {
            changed = "another object stands for it";
        } else {
            for (const std::string& field : kCheckedFields) {
                const std::string drawn = DrawingValue(sight_.sim, now, field);
                // SameValue decides by field whether two texts agree. The first field that differs
                // is enough for the message.
                if (SameValue(field, read.fields.at(field), drawn)) continue;
                changed = field + " was '" + read.fields.at(field) + "', now '" + drawn + "'";
                break;
            }
        }
        if (!changed.empty()) {
            sight_.fail("instruction " + payload.instruction_id + " (" + payload.operation + ") reached " +
                        UuidOf(sight_.sim, now) + ", which changed since its run's reading: " + changed);
        }
    }
}

}  // namespace RGSyncSim
