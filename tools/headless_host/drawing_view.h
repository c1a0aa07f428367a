#pragma once

// The drawing as the application's user sees and edits it: Lighting Devices
// found by UUID, their fields (the Lighting Device data where the device lists
// the field, otherwise the parametric record, as the Object Info palette shows
// them), their placement, and a record of every device to compare before and
// after a sync.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_vectorworks.h"

namespace RGSyncHeadless {

// The Lighting Device with that UUID in the active document; throws StepError
// when there is none.
VWSdk::ObjectHandle RequireDevice(VWSim::SimVectorworks& sim, const std::string& uuid);
// The same, kNoObject when there is none.
VWSdk::ObjectHandle FindDevice(VWSim::SimVectorworks& sim, const std::string& uuid);

// The field's text as the user sees it; nothing when the device has no such
// field.
std::optional<std::string> ReadDeviceField(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle device,
                                           const std::string& field);
// The user types a new value into the field. Throws StepError when the device
// has no such field or the host refuses the value.
void WriteDeviceField(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle device, const std::string& field,
                      const std::string& value);

// A move or turn: the coordinates and the rotation (degrees about the
// vertical axis) that are set; the others stay.
struct PlacementChange {
    std::optional<double> x{}, y{}, z{}, rotation{};
};
void MoveDevice(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle device, const PlacementChange& change);

// One Lighting Device as recorded for a comparison.
struct DeviceRecord {
    std::map<std::string, std::string> fields;  // parameters and Lighting Device data
    VWSim::Placement placement;
};
// Every Lighting Device of the active document by UUID (devices without one
// are given one, as the host does when first asked).
using DrawingRecord = std::map<std::string, DeviceRecord>;
DrawingRecord RecordDrawing(VWSim::SimVectorworks& sim);

// What changed from `before` to `after`, one line per device and change:
//   ADDED <uuid> at (x, y, z) rotation r: Field=value ...
//   REMOVED <uuid>
//   CHANGED <uuid> Field: "old" -> "new"
//   MOVED <uuid> (x, y, z) rotation r -> (x, y, z) rotation r
// UUIDs, names and values are written as scenario words (QuoteWord; the old
// and new values always quoted, QuoteText), so no line holds a control byte.
std::vector<std::string> DescribeChanges(const DrawingRecord& before, const DrawingRecord& after);

// "(x, y, z) rotation r" with the numbers in their short form.
std::string DescribePlacement(const VWSim::Placement& placement);
// A number without trailing zeros ("12.5", "-800").
std::string ShortNumber(double value);

}  // namespace RGSyncHeadless
