/*
 * Collects the UUIDs of a drawing's devices in one search, then works through that list over
 * several calls. Each UUID goes to the shared DevicesByUuid, which drops repeats. The position
 * kept in the object lets a later call go on where the last one stopped.
 */
#include "host/vw2026/device_listing.h"

#include <exception>

#include "drawing/reported_device.h"
#include "host/vw2026/slice_pacing.h"

namespace RGSync {

std::vector<std::string> ListLightingDeviceUuids(VWSdk::IHost& host) {
    VWSdk::IObjectService& objects = host.Objects();
    std::vector<std::string> uuids;
    std::exception_ptr failure;
    objects.ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](VWSdk::ObjectHandle object) {
        if (failure) return;
        try {
            std::string uuid = ReadObjectUuid(objects, object);
            if (!uuid.empty()) uuids.push_back(std::move(uuid));
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
    return uuids;
}

bool DeviceListing::ReadSlice(VWSdk::IHost& host, FieldReader& reader, DevicesByUuid& devices,
                              std::chrono::steady_clock::time_point deadline) {
    SlicePacing pacing(deadline);
    if (next_ == 0) devices.Reserve(uuids_.size());
    while (next_ < uuids_.size()) {
        devices.ReadOnce(host, reader, uuids_[next_++]);
        // Tested after a read, so a dear one put off here runs first in the next call.
        if (pacing.EndsAfterStep() || (devices.NextReadIsDear() && pacing.PastHalf())) break;
    }
    return next_ >= uuids_.size();
}

}  // namespace RGSync
