#pragma once

// The part of a sliced reading that both of its ways (the walk and the
// listing, lighting_device_extraction.h) share: every device is read through
// the UUID it carries, from the object the one rule resolves the UUID to
// (FindReportedLightingDevice), and each UUID once. A UUID that resolves to
// no device is remembered; once the drawing is noted to have changed, it is
// looked for again before the reading ends, so that a device deleted and
// brought back by an undo during the slices is not left out (the show would
// drop it). The same holds for the devices the service is known to hold:
// each one that was not met is looked for by its UUID.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/lighting_device_extraction.h"
#include "host/vw2026/device_readings.h"
#include "host/vw2026/field_reader.h"
#include "host/vw2026/slice_pacing.h"
#include "sdk/host.h"

namespace RGSync {

class DevicesByUuid {
public:
    explicit DevicesByUuid(const ExtractionPlan& plan) : readings_(plan) {}

    // Forgets every device read or looked for (a walk starting over).
    void Clear();

    // Makes room for `count` UUIDs, so that reading that many grows no table.
    void Reserve(size_t count) { met_.reserve(count); }

    // Whether reading one more device is far dearer than the others: it
    // grows the table of UUIDs looked for, moving every one so far.
    bool NextReadIsDear() const { return NextInsertGrows(met_); }

    // Reads the device of `uuid` unless this reading looked for that UUID
    // before: the object it resolves to, or kNoObject when none was read.
    // `walked`, when given, is the object of this callback's walk the UUID
    // was read from (FindReportedLightingDevice).
    VWSdk::ObjectHandle ReadOnce(VWSdk::IHost& host, FieldReader& reader, const std::string& uuid,
                                 VWSdk::ObjectHandle walked = VWSdk::kNoObject);

    // Looks for every expected device not met so far, until `deadline`
    // (a few at least per call). True once all were looked for.
    bool LookForExpected(VWSdk::IHost& host, FieldReader& reader, const ExpectedDeviceUuids& expected,
                         std::chrono::steady_clock::time_point deadline);

    // The drawing changed: every UUID that found no device so far is to be
    // looked for again.
    void NoteDrawingChanged();

    // Looks again for those UUIDs, until `deadline` (a few at least per
    // call). True once none is left to look for.
    bool LookAgain(VWSdk::IHost& host, FieldReader& reader, std::chrono::steady_clock::time_point deadline);

    std::vector<FixturePayload> TakePayloads() { return readings_.MakePayloads(); }

private:
    // Lookups between two looks at the clock.
    static constexpr size_t kStride = 64;

    // Reads the device `uuid` resolves to, or remembers the UUID as missed.
    VWSdk::ObjectHandle Resolve(VWSdk::IHost& host, FieldReader& reader, std::string uuid,
                                VWSdk::ObjectHandle walked);

    DeviceReadings readings_;
    struct UuidHash {
        using is_transparent = void;
        size_t operator()(std::string_view uuid) const { return std::hash<std::string_view>{}(uuid); }
    };
    // The UUIDs read or looked for; looked up by view as well.
    std::unordered_set<std::string, UuidHash, std::equal_to<>> met_;
    std::vector<std::string> missed_;      // found no device since the last change noted
    std::vector<std::string> look_again_;  // found no device before a change noted
    size_t next_expected_ = 0;
};

}  // namespace RGSync
