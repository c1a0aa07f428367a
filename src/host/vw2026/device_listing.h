#pragma once

// The listing way of a sliced reading (lighting_device_extraction.h): the
// UUIDs of every Lighting Device taken in one criteria search, then each
// listed device read by its UUID in the slices that follow.

#include <chrono>
#include <string>
#include <vector>

#include "host/vw2026/devices_by_uuid.h"
#include "sdk/host.h"

namespace RGSync {

// The UUIDs of every Lighting Device (empty ones left out), in the host's
// order, from one criteria search. Nothing is thrown through the host's
// search: a UUID the host refuses twice ends the search's work, and the
// refusal is raised once the search returns.
std::vector<std::string> ListLightingDeviceUuids(VWSdk::IHost& host);

class DeviceListing {
public:
    // Lists the devices' UUIDs: one host callback whatever the drawing's
    // size, as only the UUIDs are taken (duplicates are left for the slices,
    // which read a UUID once).
    explicit DeviceListing(VWSdk::IHost& host) : uuids_(ListLightingDeviceUuids(host)) {}

    // Reads the listed devices in listing order until every one is read or
    // the next would end past `deadline` (SlicePacing; one device at least).
    // True once all are read.
    bool ReadSlice(VWSdk::IHost& host, FieldReader& reader, DevicesByUuid& devices,
                   std::chrono::steady_clock::time_point deadline);

private:
    std::vector<std::string> uuids_;
    size_t next_ = 0;
};

}  // namespace RGSync
