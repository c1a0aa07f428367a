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
// goes on in each slice after the object the last one ended with: a device
// whose UUID finds it, found again by that UUID in the host current then, or
// any other object (a pasted copy, a device without a UUID, an object of
// another kind), held by its handle. A UUID several objects share is asked
// once: its copies offer the names of its own kind.
//
// A change noted between two slices (or the object to go on from gone)
// starts the walk over from the first object, skipping the UUIDs already
// asked: a device restacked or moved to a later layer may have gone from
// behind the walk to ahead of it, and only a walk that no change interrupted
// is sure to meet every device. The names gathered are kept (a union, so a
// device asked again adds nothing). Every slice ends within its budget,
// however many objects it steps over and however often the walk starts over.
// A gathering whose walk the drawing keeps interrupting gives up: it offers
// no names, so that no catalog missing a device is sent, and the run that
// carried it goes on without one (the next run gathers it again).
class SlicedFieldCatalog final : public FieldCatalogGathering {
public:
    bool ReadSlice(std::chrono::nanoseconds budget) override {
        if (gave_up_) return true;
        const auto deadline = std::chrono::steady_clock::now() + budget;
        VWSdk::IHost& host = VWSdk::RequireHost();
        VWSdk::ObjectHandle at = StartingPoint(host);
        if (gave_up_) return true;
        const std::vector<std::string> no_fields;
        FieldReader reader(host, no_fields);
        VWSdk::IObjectService& objects = host.Objects();
        SlicePacing pacing(deadline);
        int stepped = 0;
        for (; at != VWSdk::kNoObject; at = NextWalkedObject(host, at)) {
            std::string uuid;
            VWSdk::ObjectHandle found = VWSdk::kNoObject;
            bool asked = false;
            if (IsLightingDevice(objects, at)) {
                uuid = ReadObjectUuid(objects, at);
                if (!uuid.empty() && done_.insert(uuid).second) {
                    asked = true;
                    found = FindReportedLightingDevice(objects, uuid, at);
                    if (found != VWSdk::kNoObject) OfferNamesOf(reader, found);
                }
            }
            // After every UUID asked the slice ends when the next would take
            // it past its budget, or before the UUID that would grow the
            // table of those asked once half of it is spent; after every
            // kObjectStride objects stepped over without a question when the
            // budget is spent.
            bool ends = false;
            if (asked) {
                stepped = 0;
                ends = pacing.EndsAfterStep() || (NextInsertGrows(done_) && pacing.PastHalf());
            } else if (++stepped >= kObjectStride) {
                stepped = 0;
                ends = pacing.Passed();
            }
            if (ends) {
                Pause(host, at, found == at ? std::move(uuid) : std::string());
                return false;
            }
        }
        return true;
    }

    void NoteDrawingChanged() override { drawing_changed_ = true; }

    std::vector<std::string> TakeNames() override {
        std::stable_sort(names_.begin(), names_.end(), LessIgnoringCase);
        seen_.clear();
        return std::exchange(names_, {});
    }

private:
    // Starts of the walk over before the gathering gives up.
    static constexpr int kMostRestarts = 8;
    // Objects stepped over without a question between two looks at the clock.
    static constexpr int kObjectStride = 256;

    // Where the next slice goes on from: after a device by its UUID when
    // that UUID found this very object (a UUID shared with an object earlier
    // in the walk finds that one), after any other object by its handle.
    void Pause(VWSdk::IHost& host, VWSdk::ObjectHandle at, std::string uuid) {
        resume_uuid_ = std::move(uuid);
        resume_object_ = resume_uuid_.empty() ? at : VWSdk::kNoObject;
        resume_host_ = &host;
    }

    // The object to walk from: the first one when the walk starts or starts
    // over, else the one after the object the last slice ended with.
    VWSdk::ObjectHandle StartingPoint(VWSdk::IHost& host) {
        VWSdk::IObjectService& objects = host.Objects();
        VWSdk::ObjectHandle resume = VWSdk::kNoObject;
        const bool paused = resume_host_ != nullptr;
        // A held handle is used only when no change was noted since, in the
        // same host, and while it still lies where the walk goes.
        if (paused && !drawing_changed_) {
            if (!resume_uuid_.empty()) {
                resume = FindReportedLightingDevice(objects, resume_uuid_);
            } else if (resume_host_ == &host && LiesOnLayer(objects, resume_object_)) {
                resume = resume_object_;
            }
        }
        resume_uuid_.clear();
        resume_object_ = VWSdk::kNoObject;
        resume_host_ = nullptr;
        if (resume != VWSdk::kNoObject) return NextWalkedObject(host, resume);
        // A change noted before the first slice changes nothing: the walk
        // starts at the first object anyway.
        drawing_changed_ = false;
        if (paused && ++restarts_ > kMostRestarts) {
            GiveUp();
            return VWSdk::kNoObject;
        }
        return FirstWalkedObject(host);
    }

    void GiveUp() {
        gave_up_ = true;
        done_.clear();
        seen_.clear();
        names_.clear();
    }

    void OfferNamesOf(FieldReader& reader, VWSdk::ObjectHandle device) {
        reader.Attach(device);
        for (std::string& name : reader.FieldNames()) {
            if (seen_.insert(name).second) names_.push_back(std::move(name));
        }
    }

    std::string resume_uuid_;                     // the device the last slice ended with
    VWSdk::ObjectHandle resume_object_ = VWSdk::kNoObject;  // or the other object it ended with
    const VWSdk::IHost* resume_host_ = nullptr;  // the host of the last slice, while paused
    bool drawing_changed_ = false;
    bool gave_up_ = false;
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
