#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "drawing/reported_device.h"
#include "host/vw2026/drawing_walk.h"
#include "host/vw2026/field_reader.h"
#include "host/vw2026/lighting_device_extraction.h"
#include "host/vw2026/slice_pacing.h"
#include "sdk/current_host.h"

namespace RGSync {
namespace {

unsigned char AsciiLower(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The catalog in slices: a walk through the drawing (drawing_walk.h) that
// ends a slice at a device whose UUID finds it again, before the device that
// would take the slice past its budget (SlicePacing), and goes on in the next
// slice from that device, found again by its UUID in the host current then
// (FindReportedLightingDevice), so that no handle outlives its callback and
// no slice lists the whole drawing. A device gone since it was met offered
// what it offered; one added behind the walk is in the next catalog. A UUID
// several objects share is asked once: its copies offer the names of its own
// kind. Only a device is a place to end at (another object has no UUID to
// be found again by), so a run of other objects between two devices is
// crossed in one slice, as the host's criteria search crosses it. When the
// device a slice ended at is gone, the walk starts over from
// the first object, skipping the UUIDs already asked; after a few such
// restarts it goes to the end in one slice.
class SlicedFieldCatalog final : public FieldCatalogGathering {
public:
    bool ReadSlice(std::chrono::nanoseconds budget) override {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        VWSdk::IHost& host = VWSdk::RequireHost();
        const std::vector<std::string> no_fields;
        FieldReader reader(host, no_fields);
        VWSdk::IObjectService& objects = host.Objects();
        SlicePacing pacing(deadline);
        for (VWSdk::ObjectHandle at = StartingPoint(host); at != VWSdk::kNoObject; at = NextWalkedObject(host, at)) {
            if (!IsLightingDevice(objects, at)) continue;
            std::string uuid = ReadObjectUuid(objects, at);
            if (uuid.empty()) continue;
            VWSdk::ObjectHandle found = VWSdk::kNoObject;
            bool found_asked = false;
            if (done_.insert(uuid).second) {
                found = FindReportedLightingDevice(objects, uuid, at);
                found_asked = true;
                if (found != VWSdk::kNoObject) OfferNamesOf(reader, found);
            }
            // The slice also ends before the UUID that would grow the table
            // of those asked, once half of it is spent.
            if (restarts_ > kMostRestarts ||
                !(pacing.EndsAfterStep() || (NextInsertGrows(done_) && pacing.PastHalf())))
                continue;
            if (!found_asked) found = FindReportedLightingDevice(objects, uuid);
            // A copy's UUID finds its original elsewhere: the walk could not
            // go on from the copy, and goes on to the next device.
            if (found == at) {
                resume_uuid_ = std::move(uuid);
                return false;
            }
        }
        return true;
    }

    std::vector<std::string> TakeNames() override {
        std::stable_sort(names_.begin(), names_.end(), LessIgnoringCase);
        seen_.clear();
        return std::exchange(names_, {});
    }

private:
    // Restarts of the walk before it goes to the end in one slice.
    static constexpr int kMostRestarts = 3;

    // The first object, or the one after the device the last slice ended
    // at; the first object again when that device is gone.
    VWSdk::ObjectHandle StartingPoint(VWSdk::IHost& host) {
        if (resume_uuid_.empty()) return FirstWalkedObject(host);
        const VWSdk::ObjectHandle resume = FindReportedLightingDevice(host.Objects(), resume_uuid_);
        resume_uuid_.clear();
        if (resume != VWSdk::kNoObject) return NextWalkedObject(host, resume);
        ++restarts_;
        return FirstWalkedObject(host);
    }

    void OfferNamesOf(FieldReader& reader, VWSdk::ObjectHandle device) {
        reader.Attach(device);
        for (std::string& name : reader.FieldNames()) {
            if (seen_.insert(name).second) names_.push_back(std::move(name));
        }
    }

    std::string resume_uuid_;  // the device the last slice ended at
    int restarts_ = 0;
    std::unordered_set<std::string> done_;  // UUIDs asked
    std::unordered_set<std::string> seen_;
    std::vector<std::string> names_;  // in the order first offered
};

}  // namespace

std::unique_ptr<FieldCatalogGathering> BeginSlicedFieldCatalog() { return std::make_unique<SlicedFieldCatalog>(); }

std::vector<std::string> ExtractAllLightingDeviceFieldNames(VWSdk::IHost& host) {
    VWSdk::ScopedCurrentHost current(&host);
    SlicedFieldCatalog catalog;
    while (!catalog.ReadSlice(std::chrono::hours{1})) {
    }
    return catalog.TakeNames();
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

}  // namespace RGSync
