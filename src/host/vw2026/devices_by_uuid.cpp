/*
 * Resolves UUIDs to devices and passes those found on to the readings, while keeping track of what
 * has been asked. met_ stops ReadOnce from looking up a UUID twice, missed_ takes those without a
 * device, and NoteDrawingChanged moves these to look_again_ for LookAgain to retry. Both deadline
 * loops keep their place in members, so the caller repeats them until they return true.
 */
#include "host/vw2026/devices_by_uuid.h"

#include <algorithm>
#include <utility>

#include "drawing/reported_device.h"

namespace RGSync {

void DevicesByUuid::Clear() {
    readings_.Clear();
    met_.clear();
    missed_.clear();
    look_again_.clear();
    next_expected_ = 0;
}

VWSdk::ObjectHandle DevicesByUuid::ReadOnce(VWSdk::IHost& host, FieldReader& reader, const std::string& uuid,
                                            VWSdk::ObjectHandle walked) {
    // Entered before the lookup, so a UUID without a device counts as met too and comes back only
    // through NoteDrawingChanged.
    if (!met_.insert(uuid).second) return VWSdk::kNoObject;
    return Resolve(host, reader, uuid, walked);
}

VWSdk::ObjectHandle DevicesByUuid::Resolve(VWSdk::IHost& host, FieldReader& reader, std::string uuid,
                                           VWSdk::ObjectHandle walked) {
    const VWSdk::ObjectHandle device = FindReportedLightingDevice(host.Objects(), uuid, walked);
    if (device == VWSdk::kNoObject) {
        missed_.push_back(std::move(uuid));
        return device;
    }
    readings_.Read(host, reader, device, std::move(uuid));
    return device;
}

bool DevicesByUuid::LookForExpected(VWSdk::IHost& host, FieldReader& reader, const ExpectedDeviceUuids& expected,
                                    std::chrono::steady_clock::time_point deadline) {
    if (!expected) return true;
    const std::vector<std::string_view>& uuids = *expected;
    while (next_expected_ < uuids.size()) {
        // With 150 expected UUIDs the clock is read after 64, 128 and 150, skipped ones included.
        const size_t stop = std::min(uuids.size(), next_expected_ + kStride);
        for (; next_expected_ < stop; ++next_expected_) {
            const std::string_view uuid = uuids[next_expected_];
            if (uuid.empty() || met_.contains(uuid)) continue;
            ReadOnce(host, reader, std::string(uuid));
        }
        if (std::chrono::steady_clock::now() >= deadline) return next_expected_ >= uuids.size();
    }
    return true;
}

void DevicesByUuid::NoteDrawingChanged() {
    if (look_again_.empty()) {
        look_again_.swap(missed_);
        return;
    }
    for (std::string& uuid : missed_) look_again_.push_back(std::move(uuid));
    missed_.clear();
}

bool DevicesByUuid::LookAgain(VWSdk::IHost& host, FieldReader& reader,
                              std::chrono::steady_clock::time_point deadline) {
    while (!look_again_.empty()) {
        for (size_t looked = 0; looked < kStride && !look_again_.empty(); ++looked) {
            std::string uuid = std::move(look_again_.back());
            look_again_.pop_back();
            // Goes past ReadOnce, whose met_ check would turn the UUID away. One still without a
            // device lands in missed_, not look_again_, so the loop ends.
            Resolve(host, reader, std::move(uuid), VWSdk::kNoObject);
        }
        if (std::chrono::steady_clock::now() >= deadline) return look_again_.empty();
    }
    return true;
}

}  // namespace RGSync
