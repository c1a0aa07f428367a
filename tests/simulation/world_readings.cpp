// Instructions judged against what their run's reading found of their
// target, and the step that puts a user's edit between a run's pull and its
// processing: an instruction reaches the drawing only when its target (the
// device of its UUID, or for a creation or repair the device its identity
// resolves to) is the object its run read, holding what that reading held,
// or when there was and is no such device. Anything else would write over
// what the user did after the show last saw the device.

#include <algorithm>

#include "world.h"

namespace RGSyncSim {
namespace {

const std::vector<std::string> kJudgedFields = {"Purpose",    "Color",      "Position",   "Gobo 1",    "Channel",
                                                "X Location", "Y Location", "Z Location", "Rotation"};
const std::vector<std::string> kTypedFields = {"Purpose", "Color", "Position", "Gobo 1"};

bool FoundByIdentity(const RGSync::FixturePayload& payload) {
    return payload.operation == "create_object" || payload.operation == "repair_object";
}

}  // namespace

// On the worker, with worker_mutex_ held: the run's reading is at hand.
void World::NoteTargetsAtReading(const RGSync::SyncRunResult& result) {
    const std::vector<RGSync::FixturePayload>& reading = result.input.payloads;
    for (const RGSync::FixturePayload& payload : result.apply_batch) {
        if (!result.input.observe || result.mapping_changed || result.adoption_present) {
            // A run without a reading the show was told of (none, or one
            // made with a mapping the handshake replaced): nothing to judge
            // it against.
            target_at_reading_.erase(payload.instruction_id);
            continue;
        }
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
        TargetAtReading& target = target_at_reading_[payload.instruction_id];
        target = TargetAtReading{};
        if (found == reading.end()) continue;
        target.present = true;
        target.object = found->read_from_object;
        for (const std::string& field : kJudgedFields) {
            const auto value = found->fields.find(field);
            target.fields[field] = value == found->fields.end() ? std::string() : value->second;
        }
    }
}

std::string World::IdentityOf(VWSdk::ObjectHandle device) {
    const VWSim::SimFaults faults = std::exchange(sim_.Faults(), VWSim::SimFaults{});
    const VWSdk::ObjectHandle record = sim_.Records().FindAttachedRecord(device, "__Rigbinder Fixture Identity");
    std::string identity = record ? sim_.Records().ReadRecordField(record, "Fixture Sync ID") : std::string();
    sim_.Faults() = faults;
    return identity;
}

// The device the instruction would change now, as the apply resolves it.
VWSdk::ObjectHandle World::TargetNow(const RGSync::FixturePayload& payload) {
    const std::vector<VWSdk::ObjectHandle> devices = Devices();
    if (FoundByIdentity(payload) && !payload.rigbinder_fixture_id.empty()) {
        for (const VWSdk::ObjectHandle device : devices) {
            if (IdentityOf(device) == payload.rigbinder_fixture_id) return device;
        }
    }
    const VWSdk::ObjectHandle device = sim_.Objects().FindObjectByUuid(payload.vectorworks_uid);
    return std::find(devices.begin(), devices.end(), device) != devices.end() ? device : VWSdk::kNoObject;
}

// With worker_mutex_ held, before a first pass writes anything.
void World::CheckTargetsAsRead(const std::vector<RGSync::FixturePayload>& payloads) {
    for (const RGSync::FixturePayload& payload : payloads) {
        const auto found = target_at_reading_.find(payload.instruction_id);
        if (found == target_at_reading_.end()) continue;
        const TargetAtReading& read = found->second;
        const VWSdk::ObjectHandle now = TargetNow(payload);
        if (now == VWSdk::kNoObject) continue;  // nothing there to write over
        std::string changed;
        if (!read.present) {
            changed = "it was not in the drawing when its run read it";
        } else if (read.object != now.Value()) {
            changed = "another object stands for it";
        } else {
            for (const std::string& field : kJudgedFields) {
                const std::string drawn = DrawingValue(now, field);
                if (SameValue(field, read.fields.at(field), drawn)) continue;
                changed = field + " was '" + read.fields.at(field) + "', now '" + drawn + "'";
                break;
            }
        }
        if (!changed.empty()) {
            Fail("instruction " + payload.instruction_id + " (" + payload.operation + ") reached " +
                 UuidOf(now) + ", which changed since its run's reading: " + changed);
        }
    }
}

// The show changes a device and the loop runs until a run has pulled the
// change and waits to hand its result over; the user then edits that
// device, or another one, before the result is processed. Drawn from a
// stream of its own.
void World::UserEditsDuringPulledRun() {
    SeededRandom& random = edit_during_run_random_;
    const auto fixtures = KnownFixtures();
    if (fixtures.empty()) return;
    const auto& fixture = fixtures[random.Below(fixtures.size())];
    const std::string& field = kTypedFields[random.Below(kTypedFields.size())];
    const std::string value = NextValue();
    const auto queued = service_.Show().QueueUpdate(fixture.vectorworks_uid, {{field, value}});
    if (!queued.instruction) return;
    last_change_[{fixture.vectorworks_uid, field}] = {Side::Show, value, ++change_counter_};
    const std::string id = queued.instruction->instruction_id;
    const bool edit_target = random.Percent(50);
    Trace("show updates " + fixture.vectorworks_uid + " " + field + "=" + value + "; the user edits " +
          (edit_target ? "it" : "another device") + " once a run has pulled it");
    const auto pulled = [&] {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        return pulled_.contains(id);
    };
    for (int32_t round = 0; round < 8 && outcome_.passed; ++round) {
        Tick(static_cast<int64_t>(random.Below(3000)));
        while (executor_->HasJob() && !pulled()) AdvanceWorker();
        if (pulled() && executor_->HasJob()) {
            std::vector<VWSdk::ObjectHandle> others;
            for (const VWSdk::ObjectHandle device : Devices()) {
                if (UuidOf(device) != fixture.vectorworks_uid) others.push_back(device);
            }
            const VWSdk::ObjectHandle target = sim_.Objects().FindObjectByUuid(fixture.vectorworks_uid);
            if (edit_target && target != VWSdk::kNoObject) {
                EditDevice(target, kTypedFields[random.Below(kTypedFields.size())]);
            } else if (!others.empty()) {
                EditDevice(others[random.Below(others.size())], kTypedFields[random.Below(kTypedFields.size())]);
            }
            while (executor_->HasJob()) AdvanceWorker();
            Tick(0);
            const auto applied = applied_.find(id);
            Trace(std::string("  the edited run ") +
                  (applied == applied_.end() ? "did not carry out " : "carried out ") + id);
            CheckAfterStep();
            return;
        }
        Tick(0);
        CheckAfterStep();
        if (pulled()) return;
    }
}

}  // namespace RGSyncSim
