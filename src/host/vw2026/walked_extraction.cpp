#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "drawing/reported_device.h"
#include "host/vw2026/device_listing.h"
#include "host/vw2026/devices_by_uuid.h"
#include "host/vw2026/drawing_walk.h"
#include "host/vw2026/extraction_rules.h"
#include "host/vw2026/field_reader.h"
#include "host/vw2026/lighting_device_extraction.h"
#include "host/vw2026/slice_pacing.h"
#include "sdk/current_host.h"

namespace RGSync {
namespace {

// The reading in slices (see lighting_device_extraction.h). Each slice goes
// on after the object it ended with: a device, found again by its UUID, or
// another object, held until the next slice. The walk starts over,
// forgetting what it read, when that object is gone or when the drawing
// reports a change: a device moved, regrouped or restacked between two
// slices may have gone from ahead of the walk to behind it, and only a walk
// that no change interrupted is sure to meet every device. After a few
// restarts the devices are listed instead (DeviceListing), and a change noted
// once the walk or the listing is over has them listed again before the
// reading ends.
class WalkedExtraction final : public LightingDeviceExtraction {
public:
    WalkedExtraction(const StringMap& field_mapping, ExpectedDeviceUuids expected)
        : plan_(MakeExtractionPlan(field_mapping)), devices_(plan_), expected_(std::move(expected)) {
        if (expected_) devices_.Reserve(expected_->size());
    }

    bool ReadSlice(std::chrono::nanoseconds budget) override {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        // The host current in this callback: no handle of an earlier one is
        // used, but for the object a slice ended with among other objects
        // (StartingPoint).
        VWSdk::IHost& host = VWSdk::RequireHost();
        FieldReader reader(host, plan_.names_to_read);
        if (phase_ == Phase::Walking) {
            if (drawing_changed_) StartOver(host);
            if (phase_ == Phase::Walking) {
                if (Walk(host, reader, deadline) == Progress::Paused) return false;
                if (phase_ == Phase::Walking) phase_ = Phase::Confirming;
            }
        }
        if (phase_ == Phase::Confirming && list_again_) {
            // A change noted since the walk ended or the devices were listed
            // may have brought back a device neither met (a deletion
            // undone): the devices present now are listed, and those not
            // read yet are read, before the reading ends. The listing is one
            // criteria search over the whole drawing, so it opens a slice.
            list_again_ = false;
            listing_.emplace(host);
            phase_ = Phase::Listing;
        }
        if (phase_ == Phase::Listing) {
            if (!listing_->ReadSlice(host, reader, devices_, deadline)) return false;
            phase_ = Phase::Confirming;
        }
        if (!devices_.LookForExpected(host, reader, expected_, deadline)) return false;
        if (!devices_.LookAgain(host, reader, deadline)) return false;
        // No change is noted within a callback: a reading that ends here
        // has read every device the drawing holds now.
        return !list_again_;
    }

    void NoteDrawingChanged() override {
        // While walking, the walk starts over. Once the walk is over, or the
        // devices are listed, what was read stands, the UUIDs that found no
        // device are looked for again, and the devices are listed again.
        if (phase_ == Phase::Walking) {
            drawing_changed_ = true;
        } else {
            list_again_ = true;
        }
        devices_.NoteDrawingChanged();
    }

    // No host call: the worker builds the payloads from what the slices read.
    std::vector<FixturePayload> TakePayloads() override { return devices_.TakePayloads(); }

private:
    enum class Phase { Walking, Listing, Confirming };
    enum class Progress { Paused, Done };

    // Restarts of the walk before the devices are listed instead.
    static constexpr int kMostRestarts = 3;
    // Objects stepped over without a read between two looks at the clock.
    static constexpr int kObjectStride = 256;

    Progress Walk(VWSdk::IHost& host, FieldReader& reader, std::chrono::steady_clock::time_point deadline) {
        VWSdk::IObjectService& objects = host.Objects();
        SlicePacing pacing(deadline);
        VWSdk::ObjectHandle at = StartingPoint(host);
        if (phase_ != Phase::Walking) return Progress::Done;
        int stepped = 0;
        while (at != VWSdk::kNoObject) {
            // An object the host cannot tell raises: it may be a device that
            // no baseline holds yet (one the show created), which nothing
            // else would look for.
            std::string uuid;
            VWSdk::ObjectHandle read = VWSdk::kNoObject;
            if (IsLightingDevice(objects, at)) {
                uuid = ReadObjectUuid(objects, at);
                if (!uuid.empty()) read = devices_.ReadOnce(host, reader, uuid, at);
            }
            // After every device read the slice ends when the next would
            // take it past its budget (SlicePacing); after every
            // kObjectStride objects stepped over without one (other objects,
            // pasted copies of devices met, devices without a UUID) when the
            // budget is spent: however many of them lie between two devices,
            // the slice ends within its budget.
            bool ends = false;
            if (read != VWSdk::kNoObject) {
                ends = pacing.EndsAfterStep() || (devices_.NextReadIsDear() && pacing.PastHalf());
            } else if (++stepped >= kObjectStride) {
                stepped = 0;
                ends = pacing.Passed();
            }
            if (ends) {
                // A slice ends at a device by its UUID only when that UUID
                // found this very object (a UUID shared with an object
                // earlier in the walk finds that one, and the walk would go
                // on from there); at any other object by its handle.
                if (read == at) {
                    resume_uuid_ = std::move(uuid);
                } else {
                    resume_object_ = at;
                    resume_host_ = &host;
                }
                return Progress::Paused;
            }
            at = NextWalkedObject(host, at);
        }
        return Progress::Done;
    }

    // The object the walk goes on from: the one after the object the last
    // slice ended with, or the first one when the walk (re)starts.
    VWSdk::ObjectHandle StartingPoint(VWSdk::IHost& host) {
        if (start_) {
            start_ = false;
            return FirstWalkedObject(host);
        }
        VWSdk::IObjectService& objects = host.Objects();
        VWSdk::ObjectHandle resume = VWSdk::kNoObject;
        if (const VWSdk::ObjectHandle held = std::exchange(resume_object_, VWSdk::kNoObject)) {
            // An object other than a device has no UUID to be found by (the
            // host would give it one, and that changes the drawing), nor has
            // a device whose UUID finds another object, so its handle is held
            // across the callbacks. It is used only when no change was noted
            // since (that starts the walk over), in the same host, and when
            // it still lies where the walk goes.
            if (resume_host_ == &host && LiesOnLayer(objects, held)) resume = held;
        } else {
            resume = FindReportedLightingDevice(objects, resume_uuid_);
        }
        if (resume != VWSdk::kNoObject) return NextWalkedObject(host, resume);
        // The object is gone or moved out of the drawing's layers: whatever
        // came after it cannot be found from it.
        StartOver(host);
        if (phase_ != Phase::Walking) return VWSdk::kNoObject;
        start_ = false;
        return FirstWalkedObject(host);
    }

    // Forgets the round so far and walks from the first object again, or
    // lists the devices once the walk has restarted too often.
    void StartOver(VWSdk::IHost& host) {
        devices_.Clear();
        resume_uuid_.clear();
        resume_object_ = VWSdk::kNoObject;
        resume_host_ = nullptr;
        drawing_changed_ = false;
        start_ = true;
        if (++restarts_ > kMostRestarts) {
            listing_.emplace(host);
            phase_ = Phase::Listing;
        }
    }

    ExtractionPlan plan_;
    DevicesByUuid devices_;
    ExpectedDeviceUuids expected_;
    Phase phase_ = Phase::Walking;
    std::string resume_uuid_;                 // the device the last slice ended with
    VWSdk::ObjectHandle resume_object_;       // or the other object it ended with
    const VWSdk::IHost* resume_host_ = nullptr;  // the host of that object
    bool start_ = true;  // the next slice begins at the first object
    bool drawing_changed_ = false;
    bool list_again_ = false;  // a change noted after the walk
    int restarts_ = 0;
    std::optional<DeviceListing> listing_;  // after too many restarts
};

}  // namespace

std::unique_ptr<LightingDeviceExtraction> BeginSlicedLightingDeviceExtraction(const StringMap& field_mapping,
                                                                             const ExpectedDeviceUuids& expected) {
    return std::make_unique<WalkedExtraction>(field_mapping, expected);
}

}  // namespace RGSync
