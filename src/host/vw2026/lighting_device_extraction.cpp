#include "host/vw2026/lighting_device_extraction.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_set>
#include <utility>

#include "apply/field_values.h"
#include "apply/field_writes.h"
#include "apply/fixture_identity.h"
#include "host/vw2026/extraction_rules.h"
#include "host/vw2026/field_reader.h"
#include "sdk/current_host.h"

namespace RGSync {

namespace {

unsigned char AsciiLower(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Everything after the UUID and the identity; a host error may end it early.
void ReadDevice(VWSdk::IHost& host, const ExtractionPlan& plan, FieldReader& reader,
                VWSdk::ObjectHandle object, FixturePayload& payload) {
    reader.Attach(object);
    payload.fields.reserve(plan.names_to_read.size() + plan.geometry_fields.size());
    for (size_t index = 0; index < plan.names_to_read.size(); ++index) {
        if (std::optional<std::string> value = reader.Read(index)) {
            payload.fields.insert_or_assign(plan.names_to_read[index], std::move(*value));
        }
    }
    try {
        WriteGeometryFields(plan, host.Objects().GetEntityMatrix(object), payload.fields);
    } catch (...) {
        // The placement is left out; the fields read so far stay.
    }
    BlankPlaceholderValues(plan, payload.fields);
    payload.channel = ReadPositiveIntField(payload.fields, plan.channel_field);
    payload.absolute_address = ReadPositiveIntField(payload.fields, plan.absolute_address_field);
    if (!payload.absolute_address)
        payload.absolute_address = ReadPositiveIntField(payload.fields, plan.address_field);
}

// The UUID and identity of one device, then the rest (ReadDevice); host
// errors past the UUID are contained in the payload.
void ReadWholeDevice(VWSdk::IHost& host, const ExtractionPlan& plan, FieldReader& reader,
                     VWSdk::ObjectHandle object, std::string uuid, std::vector<FixturePayload>& payloads) {
    FixturePayload& payload = payloads.emplace_back();
    payload.vectorworks_uid = std::move(uuid);
    payload.rigbinder_fixture_id = ReadFixtureIdentity(host, object);
    try {
        ReadDevice(host, plan, reader, object, payload);
    } catch (...) {
        // The payload goes out with what it holds so far.
    }
}

class SlicedExtraction final : public LightingDeviceExtraction {
public:
    SlicedExtraction(VWSdk::IHost& host, const StringMap& field_mapping)
        : plan_(MakeExtractionPlan(field_mapping)) {
        // The listing is one host callback whatever the drawing's size: only
        // the UUIDs are taken here; duplicates are left for the slices.
        VWSdk::IObjectService& objects = host.Objects();
        objects.ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](VWSdk::ObjectHandle object) {
            std::optional<std::string> uuid;
            try {
                uuid = objects.GetObjectUuid(object);
            } catch (...) {
                return;
            }
            if (uuid && !uuid->empty()) uuids_.push_back(std::move(*uuid));
        });
        payloads_.reserve(uuids_.size());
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
            VWSdk::ObjectHandle object = VWSdk::kNoObject;
            try {
                object = objects.FindObjectByUuid(uuid);
            } catch (...) {
                continue;
            }
            if (object == VWSdk::kNoObject) continue;  // deleted since the listing
            if (!read_.insert(uuid).second) continue;  // shared by several objects: read once
            ReadWholeDevice(host, plan_, reader, object, std::move(uuid), payloads_);
        } while (next_ < uuids_.size() && std::chrono::steady_clock::now() < deadline);
        return next_ >= uuids_.size();
    }

    std::vector<FixturePayload> TakePayloads() override { return std::exchange(payloads_, {}); }

private:
    ExtractionPlan plan_;
    std::vector<std::string> uuids_;  // listing order; moved into the payloads as read
    size_t next_ = 0;
    std::unordered_set<std::string> read_;
    std::vector<FixturePayload> payloads_;
};

}  // namespace

std::unique_ptr<LightingDeviceExtraction> BeginSlicedLightingDeviceExtraction(
    VWSdk::IHost& host, const StringMap& field_mapping) {
    return std::make_unique<SlicedExtraction>(host, field_mapping);
}

std::vector<FixturePayload> ExtractLightingDevices(VWSdk::IHost& host, const StringMap& field_mapping,
                                                   const std::vector<std::string>& /*known_fields*/) {
    const ExtractionPlan plan = MakeExtractionPlan(field_mapping);
    FieldReader reader(host, plan.names_to_read);
    VWSdk::IObjectService& objects = host.Objects();
    std::vector<FixturePayload> payloads;

    // The devices are gathered first so that the result is allocated once;
    // nothing changes the drawing between the search and the reading.
    std::vector<VWSdk::ObjectHandle> devices;
    objects.ForEachObjectMatching(VWSdk::kLightingDeviceCriteria,
                                  [&](VWSdk::ObjectHandle object) { devices.push_back(object); });
    payloads.reserve(devices.size());

    for (const VWSdk::ObjectHandle object : devices) {
        std::optional<std::string> uuid;
        try {
            uuid = objects.GetObjectUuid(object);
        } catch (...) {
            continue;
        }
        if (!uuid || uuid->empty()) continue;

        ReadWholeDevice(host, plan, reader, object, std::move(*uuid), payloads);
    }
    return payloads;
}

std::vector<std::string> ExtractAllLightingDeviceFieldNames(VWSdk::IHost& host) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    VWSdk::ComponentPtr<VWSdk::ILightingDeviceData> device_data;
    try {
        device_data = VWSdk::AcquireComponent<VWSdk::ILightingDeviceData>(host);
    } catch (...) {
        device_data.Reset();
    }

    host.Objects().ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](VWSdk::ObjectHandle object) {
        std::vector<std::string> object_names;
        try {
            if (device_data && device_data->Attach(object)) {
                for (const auto& name : LightingDeviceDataFieldNames(*device_data))
                    object_names.push_back(name);
            } else {
                for (const auto& name : host.Records().GetParameterNames(object)) {
                    std::string trimmed = TrimSyncWhitespace(name);
                    if (!trimmed.empty()) object_names.push_back(std::move(trimmed));
                }
            }
        } catch (...) {
            return;  // this object adds nothing
        }
        for (auto& name : object_names) {
            if (seen.insert(name).second) names.push_back(std::move(name));
        }
    });

    std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
    return names;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

}  // namespace RGSync
