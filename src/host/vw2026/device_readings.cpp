#include "host/vw2026/device_readings.h"

#include <utility>

#include "drawing/ask_host.h"
#include "fields/device_reads.h"
#include "fields/field_text.h"

namespace RGSync {

void DeviceReadings::Clear() {
    devices_.clear();
    values_.clear();
    answered_.clear();
}

void DeviceReadings::Read(VWSdk::IHost& host, FieldReader& reader, VWSdk::ObjectHandle object, std::string uuid) {
    Device device;
    device.uuid = std::move(uuid);
    device.identity = ReadFixtureIdentity(host, object);
    device.object = object.Value();
    device.first_value = values_.size();
    const size_t count = plan_.names_to_read.size();
    values_.resize(values_.size() + count);
    answered_.resize(answered_.size() + count, 0);
    try {
        reader.Attach(object);
        for (size_t index = 0; index < count; ++index) {
            if (std::optional<std::string> value = reader.Read(index)) {
                values_[device.first_value + index] = std::move(*value);
                answered_[device.first_value + index] = 1;
            }
        }
        VWSdk::IObjectService& objects = host.Objects();
        device.placement = AskHost("GetEntityMatrix", [&] { return objects.GetEntityMatrix(object); });
    } catch (...) {
        // A failed reading leaves no half-read device behind.
        values_.resize(device.first_value);
        answered_.resize(device.first_value);
        throw;
    }
    devices_.push_back(std::move(device));
}

std::vector<FixturePayload> DeviceReadings::MakePayloads() {
    std::vector<FixturePayload> payloads;
    payloads.reserve(devices_.size());
    for (Device& device : devices_) {
        FixturePayload& payload = payloads.emplace_back();
        payload.vectorworks_uid = std::move(device.uuid);
        payload.rigbinder_fixture_id = std::move(device.identity);
        payload.read_from_object = device.object;
        FillFields(device, payload);
    }
    devices_.clear();
    std::deque<std::string>().swap(values_);
    std::deque<char>().swap(answered_);
    return payloads;
}

void DeviceReadings::FillFields(const Device& device, FixturePayload& payload) {
    const size_t count = plan_.names_to_read.size();
    payload.fields.reserve(count + plan_.geometry_fields.size());
    for (size_t index = 0; index < count; ++index) {
        if (answered_[device.first_value + index] == 0) continue;
        std::string& value = values_[device.first_value + index];
        TrimSyncWhitespaceInPlace(value);
        payload.fields.insert_or_assign(plan_.names_to_read[index], std::move(value));
    }
    WriteGeometryFields(plan_, device.placement, payload.fields);
    BlankPlaceholderValues(plan_, payload.fields);
    payload.channel = ReadPositiveIntField(payload.fields, plan_.channel_field);
    payload.absolute_address = ReadPositiveIntField(payload.fields, plan_.absolute_address_field);
    if (!payload.absolute_address)
        payload.absolute_address = ReadPositiveIntField(payload.fields, plan_.address_field);
}

}  // namespace RGSync
