#include "host/vw2026/lighting_device_extraction.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "fields/device_reads.h"
#include "fields/field_text.h"
#include "fields/reported_device.h"
#include "host/vw2026/ask_again.h"
#include "host/vw2026/drawing_walk.h"
#include "host/vw2026/extraction_rules.h"
#include "host/vw2026/field_reader.h"
#include "sdk/current_host.h"

namespace RGSync {

namespace {

unsigned char AsciiLower(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The host's answers for the devices read so far, kept as they came: the
// rules that turn them into payloads (trims, placement, placeholder zeros,
// numbers) run in MakePayloads, which needs no host and may run on any
// thread. The field texts lie in one list, names_to_read.size() per device,
// so reading a device allocates little beyond the host's answers.
class DeviceReadings {
public:
    explicit DeviceReadings(const ExtractionPlan& plan) : plan_(plan) {}

    // Forgets every device read so far.
    void Clear() {
        devices_.clear();
        values_.clear();
        answered_.clear();
    }

    // Reads one device. A field the device does not have is left out; a
    // field or identity read that the host refuses twice raises (FieldReader).
    // Every device has a placement, so a placement read that raises is a
    // failed reading, and a device sent without its coordinates would have
    // them blanked in the show: the device is read once more, and when that
    // fails too the reading raises, so that the run fails and is retried
    // instead.
    void Read(VWSdk::IHost& host, FieldReader& reader, VWSdk::ObjectHandle object, std::string uuid) {
        Device& device = devices_.emplace_back();
        device.uuid = std::move(uuid);
        device.identity = ReadDeviceIdentity(host, object);
        device.first_value = values_.size();
        const size_t count = plan_.names_to_read.size();
        values_.resize(values_.size() + count);
        answered_.resize(answered_.size() + count, 0);
        for (int attempt = 1;; ++attempt) {
            if (ReadValues(host, reader, object, device)) return;
            if (attempt == 2) throw VWSdk::HostError("Vectorworks could not read a Lighting Device.");
        }
    }

    // One payload per device read, in reading order. With `once_per_uuid`, a
    // UUID read more than once (several objects share it) gives one payload,
    // from its first reading. The readings are consumed.
    std::vector<FixturePayload> MakePayloads(bool once_per_uuid) {
        std::vector<FixturePayload> payloads;
        payloads.reserve(devices_.size());
        // Views of the payloads' UUIDs: the payloads never move, as the
        // vector holds room for every device.
        std::unordered_set<std::string_view> seen;
        if (once_per_uuid) seen.reserve(devices_.size());
        for (Device& device : devices_) {
            if (once_per_uuid && seen.contains(device.uuid)) continue;
            FixturePayload& payload = payloads.emplace_back();
            payload.vectorworks_uid = std::move(device.uuid);
            if (once_per_uuid) seen.insert(payload.vectorworks_uid);
            payload.rigbinder_fixture_id = std::move(device.identity);
            FillFields(device, payload);
        }
        devices_.clear();
        std::deque<std::string>().swap(values_);
        std::deque<char>().swap(answered_);
        return payloads;
    }

private:
    struct Device {
        std::string uuid;
        std::string identity;
        size_t first_value = 0;
        std::optional<VWSdk::TransformMatrix> placement;
    };

    // The device's field values and placement, over whatever an earlier
    // attempt left; false when its placement could not be read.
    bool ReadValues(VWSdk::IHost& host, FieldReader& reader, VWSdk::ObjectHandle object, Device& device) {
        const size_t count = plan_.names_to_read.size();
        std::fill_n(answered_.begin() + static_cast<std::ptrdiff_t>(device.first_value), count, 0);
        device.placement.reset();
        reader.Attach(object);
        for (size_t index = 0; index < count; ++index) {
            if (std::optional<std::string> value = reader.Read(index)) {
                values_[device.first_value + index] = std::move(*value);
                answered_[device.first_value + index] = 1;
            }
        }
        try {
            device.placement = host.Objects().GetEntityMatrix(object);
        } catch (...) {
            return false;
        }
        return true;
    }

    void FillFields(const Device& device, FixturePayload& payload) {
        const size_t count = plan_.names_to_read.size();
        payload.fields.reserve(count + plan_.geometry_fields.size());
        for (size_t index = 0; index < count; ++index) {
            if (answered_[device.first_value + index] == 0) continue;
            std::string& value = values_[device.first_value + index];
            TrimSyncWhitespaceInPlace(value);
            payload.fields.insert_or_assign(plan_.names_to_read[index], std::move(value));
        }
        if (device.placement) WriteGeometryFields(plan_, *device.placement, payload.fields);
        BlankPlaceholderValues(plan_, payload.fields);
        payload.channel = ReadPositiveIntField(payload.fields, plan_.channel_field);
        payload.absolute_address = ReadPositiveIntField(payload.fields, plan_.absolute_address_field);
        if (!payload.absolute_address)
            payload.absolute_address = ReadPositiveIntField(payload.fields, plan_.address_field);
    }

    const ExtractionPlan& plan_;
    // Double-ended queues: a reading of unknown size grows without moving
    // what it read (a vector's growth would copy every value read so far
    // within one slice, at 20,000 devices tens of milliseconds).
    std::deque<Device> devices_;
    std::deque<std::string> values_;
    std::deque<char> answered_;
};

class SlicedExtraction final : public LightingDeviceExtraction {
public:
    SlicedExtraction(VWSdk::IHost& host, const StringMap& field_mapping)
        : plan_(MakeExtractionPlan(field_mapping)), readings_(plan_) {
        // The listing is one host callback whatever the drawing's size: only
        // the UUIDs are taken here; duplicates are left for the slices.
        // Nothing is thrown through the host's search: a refused UUID ends
        // the listing's work, and the refusal is raised once it returns.
        VWSdk::IObjectService& objects = host.Objects();
        bool refused = false;
        objects.ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](VWSdk::ObjectHandle object) {
            if (refused) return;
            std::optional<std::string> uuid;
            try {
                uuid = AskAgainOnRefusal([&] { return objects.GetObjectUuid(object); });
            } catch (...) {
                refused = true;
                return;
            }
            if (uuid && !uuid->empty()) uuids_.push_back(std::move(*uuid));
        });
        if (refused) throw VWSdk::HostError("Vectorworks could not list the Lighting Devices.");
    }

    bool ReadSlice(std::chrono::nanoseconds budget) override {
        if (next_ >= uuids_.size()) return true;
        const auto deadline = std::chrono::steady_clock::now() + budget;
        // The host current in this callback: a handle or component of an
        // earlier callback is never used again.
        VWSdk::IHost& host = VWSdk::RequireHost();
        VWSdk::IObjectService& objects = host.Objects();
        FieldReader reader(host, plan_.names_to_read);
        do {
            std::string& uuid = uuids_[next_++];
            const VWSdk::ObjectHandle object =
                AskAgainOnRefusal([&] { return FindReportedLightingDevice(objects, uuid); });
            if (object == VWSdk::kNoObject) continue;  // deleted since the listing
            readings_.Read(host, reader, object, std::move(uuid));
        } while (next_ < uuids_.size() && std::chrono::steady_clock::now() < deadline);
        return next_ >= uuids_.size();
    }

    // The listing stands: a device added since is the next run's, a device
    // gone since is skipped by its slice, and one moved is found by its UUID.
    void NoteDrawingChanged() override {}

    // No host call: the worker builds the payloads from what the slices read.
    std::vector<FixturePayload> TakePayloads() override { return readings_.MakePayloads(true); }

private:
    ExtractionPlan plan_;
    DeviceReadings readings_;
    std::vector<std::string> uuids_;  // listing order; moved into the readings as read
    size_t next_ = 0;
};

// The reading in slices that walks the drawing (see LightingDeviceExtraction).
// Each slice goes on after the device it ended with, found again by its UUID.
// The walk starts over, forgetting what it read, when that device is gone or
// when the drawing reports a change: a device moved, regrouped or restacked
// between two slices may have gone from ahead of the walk to behind it, and
// only a walk that no change interrupted is sure to meet every device. After
// a few restarts (a drawing that keeps changing under the walk) the devices
// are listed in one callback instead.
class WalkedExtraction final : public LightingDeviceExtraction {
public:
    WalkedExtraction(const StringMap& field_mapping, ExpectedDeviceUuids expected)
        : field_mapping_(field_mapping),
          plan_(MakeExtractionPlan(field_mapping)),
          readings_(plan_),
          expected_(std::move(expected)) {
        if (expected_) met_.reserve(expected_->size());
    }

    bool ReadSlice(std::chrono::nanoseconds budget) override {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        if (!listed_) {
            // The host current in this callback: no handle of an earlier one.
            VWSdk::IHost& host = VWSdk::RequireHost();
            if (!walked_ && drawing_changed_) StartOver(host);
            if (!listed_) {
                FieldReader reader(host, plan_.names_to_read);
                if (!walked_ && Walk(host, reader, deadline) == Progress::Paused) return false;
                if (!listed_) {
                    walked_ = true;
                    return ConfirmExpected(host, reader, deadline);
                }
            }
        }
        return listed_->ReadSlice(
            std::max<std::chrono::nanoseconds>(std::chrono::nanoseconds{0}, deadline - std::chrono::steady_clock::now()));
    }

    void NoteDrawingChanged() override {
        // Once the walk is over, what it met stands: the devices it did not
        // meet are looked for by UUID.
        if (!walked_) drawing_changed_ = true;
    }

    std::vector<FixturePayload> TakePayloads() override {
        return listed_ ? listed_->TakePayloads() : readings_.MakePayloads(true);
    }

private:
    enum class Progress { Paused, Done };

    // Restarts of the walk before the devices are listed instead.
    static constexpr int kMostRestarts = 3;
    // Expected devices looked up between two looks at the clock.
    static constexpr size_t kConfirmStride = 64;

    Progress Walk(VWSdk::IHost& host, FieldReader& reader, std::chrono::steady_clock::time_point deadline) {
        VWSdk::IObjectService& objects = host.Objects();
        VWSdk::ObjectHandle at = StartingPoint(host);
        if (listed_) return Progress::Done;
        bool read_any = false;
        while (at != VWSdk::kNoObject) {
            if (IsDevice(objects, at)) {
                std::optional<std::string> uuid =
                    AskAgainOnRefusal([&] { return objects.GetObjectUuid(at); });
                if (uuid && !uuid->empty()) {
                    read_any = ReadIfNew(host, reader, *uuid) || read_any;
                    // A slice ends only at a device that its UUID finds again
                    // (a UUID shared with an object earlier in the walk would
                    // find that one, and the walk would go on from there).
                    if (read_any && std::chrono::steady_clock::now() >= deadline &&
                        AskAgainOnRefusal([&] { return FindReportedLightingDevice(objects, *uuid); }) == at) {
                        resume_uuid_ = std::move(*uuid);
                        return Progress::Paused;
                    }
                }
            }
            // A step the host refuses raises: the rest of the drawing cannot
            // be reached, and a drawing read in part must not pass for whole.
            at = NextWalkedObject(host, at);
        }
        return Progress::Done;
    }

    // An object the host cannot tell raises: it may be a device that no
    // baseline holds yet (one the show created), which nothing else would
    // look for.
    static bool IsDevice(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object) {
        return AskAgainOnRefusal([&] { return IsLightingDevice(objects, object); });
    }

    // The object the walk goes on from: the one after the device the last
    // slice ended with, or the first one when the walk (re)starts.
    VWSdk::ObjectHandle StartingPoint(VWSdk::IHost& host) {
        if (start_) {
            start_ = false;
            return FirstWalkedObject(host);
        }
        VWSdk::IObjectService& objects = host.Objects();
        const VWSdk::ObjectHandle resume =
            AskAgainOnRefusal([&] { return FindReportedLightingDevice(objects, resume_uuid_); });
        if (resume != VWSdk::kNoObject) return NextWalkedObject(host, resume);
        // The device is gone or moved out of the drawing's layers: whatever
        // came after it cannot be found from it.
        StartOver(host);
        if (listed_) return VWSdk::kNoObject;
        start_ = false;
        return FirstWalkedObject(host);
    }

    // Forgets the round so far and walks from the first object again, or
    // lists the devices once the walk has restarted too often.
    void StartOver(VWSdk::IHost& host) {
        readings_.Clear();
        met_.clear();
        resume_uuid_.clear();
        drawing_changed_ = false;
        start_ = true;
        if (++restarts_ > kMostRestarts) listed_ = std::make_unique<SlicedExtraction>(host, field_mapping_);
    }

    // Reads the device of a UUID the walk has not met before, from the
    // object reported for that UUID (FindReportedLightingDevice; as a listing
    // would). True when a device was read.
    bool ReadIfNew(VWSdk::IHost& host, FieldReader& reader, const std::string& uuid) {
        if (met_.contains(uuid)) return false;
        VWSdk::IObjectService& objects = host.Objects();
        const VWSdk::ObjectHandle found =
            AskAgainOnRefusal([&] { return FindReportedLightingDevice(objects, uuid); });
        met_.insert(uuid);
        if (found == VWSdk::kNoObject) return false;
        readings_.Read(host, reader, found, uuid);
        return true;
    }

    // Looks for every expected device the walk did not meet by its UUID; one
    // that still lies in the drawing is read. A host call that raises here
    // raises on: a device not found for certain must not be reported gone.
    bool ConfirmExpected(VWSdk::IHost& host, FieldReader& reader, std::chrono::steady_clock::time_point deadline) {
        if (!expected_) return true;
        VWSdk::IObjectService& objects = host.Objects();
        const std::vector<std::string_view>& expected = *expected_;
        while (next_expected_ < expected.size()) {
            const size_t stop = std::min(expected.size(), next_expected_ + kConfirmStride);
            for (; next_expected_ < stop; ++next_expected_) {
                const std::string_view expected_uuid = expected[next_expected_];
                if (expected_uuid.empty() || met_.contains(expected_uuid)) continue;
                std::string uuid(expected_uuid);
                const VWSdk::ObjectHandle object = FindReportedLightingDevice(objects, uuid);
                met_.insert(uuid);
                if (object == VWSdk::kNoObject) continue;
                readings_.Read(host, reader, object, std::move(uuid));
            }
            if (std::chrono::steady_clock::now() >= deadline) return next_expected_ >= expected.size();
        }
        return true;
    }

    const StringMap field_mapping_;
    ExtractionPlan plan_;
    DeviceReadings readings_;
    ExpectedDeviceUuids expected_;
    // The UUIDs the walk met or looked for; looked up by view as well.
    struct UuidHash {
        using is_transparent = void;
        size_t operator()(std::string_view uuid) const { return std::hash<std::string_view>{}(uuid); }
    };
    std::unordered_set<std::string, UuidHash, std::equal_to<>> met_;
    std::string resume_uuid_;  // the device the last slice ended with
    bool start_ = true;        // the next slice begins at the first object
    bool drawing_changed_ = false;
    int restarts_ = 0;
    bool walked_ = false;
    size_t next_expected_ = 0;
    std::unique_ptr<SlicedExtraction> listed_;  // after too many restarts
};

}  // namespace

std::unique_ptr<LightingDeviceExtraction> BeginSlicedLightingDeviceExtraction(const StringMap& field_mapping,
                                                                             const ExpectedDeviceUuids& expected) {
    return std::make_unique<WalkedExtraction>(field_mapping, expected);
}

std::vector<FixturePayload> ExtractLightingDevices(VWSdk::IHost& host, const StringMap& field_mapping,
                                                   const std::vector<std::string>& /*known_fields*/) {
    const ExtractionPlan plan = MakeExtractionPlan(field_mapping);
    FieldReader reader(host, plan.names_to_read);
    VWSdk::IObjectService& objects = host.Objects();
    DeviceReadings readings(plan);

    // The devices are gathered first so that the readings are allocated
    // once; nothing changes the drawing between the search and the reading.
    std::vector<VWSdk::ObjectHandle> devices;
    objects.ForEachObjectMatching(VWSdk::kLightingDeviceCriteria,
                                  [&](VWSdk::ObjectHandle object) { devices.push_back(object); });

    for (const VWSdk::ObjectHandle object : devices) {
        std::optional<std::string> uuid = AskAgainOnRefusal([&] { return objects.GetObjectUuid(object); });
        if (!uuid || uuid->empty()) continue;
        readings.Read(host, reader, object, std::move(*uuid));
    }
    return readings.MakePayloads(false);
}

std::vector<std::string> ExtractAllLightingDeviceFieldNames(VWSdk::IHost& host) {
    // The devices are gathered first, so that nothing is thrown through the
    // host's search: a listing the host refuses twice fails the catalog
    // rather than send it without that device's names.
    std::vector<VWSdk::ObjectHandle> devices;
    host.Objects().ForEachObjectMatching(VWSdk::kLightingDeviceCriteria,
                                         [&](VWSdk::ObjectHandle object) { devices.push_back(object); });
    const std::vector<std::string> no_fields;
    FieldReader reader(host, no_fields);
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const VWSdk::ObjectHandle object : devices) {
        reader.Attach(object);
        for (auto& name : reader.FieldNames()) {
            if (seen.insert(name).second) names.push_back(std::move(name));
        }
    }
    std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
    return names;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

}  // namespace RGSync
