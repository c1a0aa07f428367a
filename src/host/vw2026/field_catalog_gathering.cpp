#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "drawing/reported_device.h"
#include "host/vw2026/device_listing.h"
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

// The catalog in slices: the first slice lists the devices' UUIDs, and the
// slices go through them, each device found again by its UUID in the host
// current then (FindReportedLightingDevice), so that no handle outlives its
// callback. A device gone since the listing offers nothing; one added since
// is in the next catalog. A UUID several objects share is asked once: its
// copies offer the names of its own kind.
class SlicedFieldCatalog final : public FieldCatalogGathering {
public:
    bool ReadSlice(std::chrono::nanoseconds budget) override {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        VWSdk::IHost& host = VWSdk::RequireHost();
        if (!uuids_) {
            // The listing is this slice's progress when it spends the budget.
            uuids_ = ListLightingDeviceUuids(host);
            done_.reserve(uuids_->size());
            if (std::chrono::steady_clock::now() >= deadline && !uuids_->empty()) return false;
        }
        const std::vector<std::string> no_fields;
        FieldReader reader(host, no_fields);
        VWSdk::IObjectService& objects = host.Objects();
        SlicePacing pacing(deadline);
        while (next_ < uuids_->size()) {
            const std::string& uuid = (*uuids_)[next_++];
            if (!done_.insert(uuid).second) continue;
            const VWSdk::ObjectHandle device = FindReportedLightingDevice(objects, uuid);
            if (device == VWSdk::kNoObject) continue;
            reader.Attach(device);
            for (std::string& name : reader.FieldNames()) {
                if (seen_.insert(name).second) names_.push_back(std::move(name));
            }
            if (pacing.EndsAfterStep()) break;
        }
        return next_ >= uuids_->size();
    }

    std::vector<std::string> TakeNames() override {
        std::stable_sort(names_.begin(), names_.end(), LessIgnoringCase);
        seen_.clear();
        return std::exchange(names_, {});
    }

private:
    std::optional<std::vector<std::string>> uuids_;  // listed by the first slice
    size_t next_ = 0;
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
