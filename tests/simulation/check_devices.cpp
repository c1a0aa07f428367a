// The devices of the drawing as the show holds them, and the objects the
// plug-in writes.

#include <algorithm>

#include "checkers.h"
#include "drawing_view.h"
#include "field_rules.h"

namespace RGSyncSim {

// Notes how many checks had been made when the reading began. Only the latest kReadingsInUse
// starts are kept, so the front is the oldest start that AfterStep still takes into account.
void NoDeviceDropped::ReadingBegun() {
    readings_begun_after_.push_back(checks_);
    if (readings_begun_after_.size() > kReadingsInUse) readings_begun_after_.pop_front();
}

// Fails for a device that was in both the show and the drawing after the previous step, is still
// in the drawing, and has left the show without an applied delete_object.
void NoDeviceDropped::AfterStep() {
    ++checks_;
    std::set<std::string> shown;
    for (const auto& fixture : KnownFixtures(sight_.show)) shown.insert(fixture.vectorworks_uid);
    std::set<std::string> deleted_by_show;
    for (const auto& instruction : sight_.show.Instructions()) {
        if (instruction.operation == "delete_object" && instruction.status == "applied")
            deleted_by_show.insert(instruction.vectorworks_uid);
    }
    // Before any reading has begun, the current check is the limit, which no device's first check
    // can exceed.
    const uint64_t oldest_reading = readings_begun_after_.empty() ? checks_ : readings_begun_after_.front();
    std::map<std::string, uint64_t> present_since;
    std::set<std::string> now;
    for (const VWSdk::ObjectHandle device : Devices(sight_.sim)) {
        const std::string uid = UuidOf(sight_.sim, device);
        const auto before = present_since_.find(uid);
        // A device keeps the number of the check that first saw it. With readings begun after
        // checks 4 and 7, one first seen at check 6 is not judged (6 > 4). Once the 4 has left the
        // queue, it is (6 <= 7).
        const uint64_t since = before == present_since_.end() ? checks_ : before->second;
        present_since[uid] = since;
        if (shown_devices_.contains(uid) && !shown.contains(uid) && since <= oldest_reading &&
            !deleted_by_show.contains(uid))
            sight_.fail("the show dropped device " + uid + ", which is in the drawing " +
                        DescribePlace(sight_.sim, uid));
        // A dropped device is not remembered here, so the drop is reported at one step and not at
        // each later one.
        if (shown.contains(uid)) now.insert(uid);
    }
    shown_devices_ = std::move(now);
    // Replacing the whole map forgets devices that left the drawing. One that comes back under its
    // UUID starts with a new check number.
    present_since_ = std::move(present_since);
}

// Compares the values the show held after the previous step with those it holds now, and fails
// where one went blank while the drawing still has it.
void NoFieldBlanked::AfterStep() {
    std::map<std::string, std::vector<VWSdk::ObjectHandle>> objects_of;
    // Copies can share a UUID, so all objects under it are gathered before any is judged.
    for (const VWSdk::ObjectHandle device : Devices(sight_.sim)) objects_of[UuidOf(sight_.sim, device)].push_back(device);
    std::set<std::pair<std::string, std::string>> now;
    for (const auto& fixture : KnownFixtures(sight_.show)) {
        const auto objects = objects_of.find(fixture.vectorworks_uid);
        if (objects == objects_of.end()) continue;
        for (const std::string& field : kCheckedFields) {
            const auto shown = fixture.fields.find(field);
            // A field the show does not list counts as an empty string, so losing the entry is
            // treated like blanking it.
            const std::string value = shown == fixture.fields.end() ? std::string() : shown->second;
            const std::pair<std::string, std::string> key{fixture.vectorworks_uid, field};
            if (!Blank(field, value)) {
                now.insert(key);
                continue;
            }
            if (!shown_values_.contains(key) || pasted_.contains(fixture.vectorworks_uid)) continue;
            // Every object under the UUID must hold a value. If even one copy is blank, the show's
            // blank may agree with that copy and is not reported.
            const bool drawing_holds =
                std::none_of(objects->second.begin(), objects->second.end(), [&](VWSdk::ObjectHandle device) {
                    return Blank(field, DrawingValue(sight_.sim, device, field));
                });
            if (drawing_holds) {
                sight_.fail("the show's " + fixture.vectorworks_uid + " " + field + " went blank, the drawing holds '" +
                            DrawingValue(sight_.sim, objects->second.front(), field) + "'");
            }
        }
    }
    shown_values_ = std::move(now);
}

// Objects that are not among the drawing's devices are ignored. For a device, the UUID is looked
// up again: if the host finds another object for it, the write landed on a copy.
void WritesReachTheDevice::ObjectWritten(const char* call, VWSdk::ObjectHandle object) {
    const std::vector<VWSdk::ObjectHandle> devices = Devices(sight_.sim);
    if (std::find(devices.begin(), devices.end(), object) == devices.end()) return;
    const std::string uid = UuidOf(sight_.sim, object);
    if (uid.empty() || sight_.sim.Objects().FindObjectByUuid(uid) == object) return;
    sight_.fail(std::string(call) + " of the plug-in reached a copy of " + uid +
                ", not the device reported for it " + DescribePlace(sight_.sim, uid));
}

}  // namespace RGSyncSim
