/*
 * Gathers raw host answers device by device and turns them into payloads in one later step. Read
 * appends a run of slots to values_ and answered_ for each device, and first_value ties the device
 * to its run. MakePayloads then moves the texts out and clears the readings, so a second call
 * without new reads returns an empty list. The plan is held by reference and must outlive the
 * object.
 */
#include "host/vw2026/device_readings.h"

#include <algorithm>
#include <utility>

#include "drawing/ask_host.h"
#include "fields/device_reads.h"
#include "fields/field_text.h"

namespace RGSync {
namespace {

// Devices per chunk of the readings.
constexpr size_t kDevicesPerChunk = 1024;

}  // namespace

DeviceReadings::DeviceReadings(const ExtractionPlan& plan)
    : plan_(plan),
      devices_(kDevicesPerChunk),
      values_(kDevicesPerChunk * plan.names_to_read.size()),
      answered_(kDevicesPerChunk * plan.names_to_read.size()),
      replaced_(plan.names_to_read.size(), 0) {}

void DeviceReadings::Clear() {
    devices_.Clear();
    values_.Clear();
    answered_.Clear();
}

void DeviceReadings::Read(VWSdk::IHost& host, FieldReader& reader, VWSdk::ObjectHandle object, std::string uuid) {
    Device device;
    device.uuid = std::move(uuid);
    device.identity = ReadFixtureIdentity(host, object);
    device.object = object.Value();
    const size_t count = plan_.names_to_read.size();
    // The two lists grow and shrink together, so one index serves both; with 5 names the third
    // device starts at slot 10.
    device.first_value = values_.Append(count);
    answered_.Append(count);
    try {
        reader.Attach(object);
        VWSdk::IObjectService& objects = host.Objects();
        device.placement = AskHost("GetEntityMatrix", [&] { return objects.GetEntityMatrix(object); });
        // A field the placement writes over is not read.
        std::fill(replaced_.begin(), replaced_.end(), 0);
        MarkFieldsPlacementReplaces(plan_, device.placement, replaced_);
        for (size_t index = 0; index < count; ++index) {
            if (replaced_[index] != 0) continue;
            if (std::optional<std::string> value = reader.Read(index)) {
                values_[device.first_value + index] = std::move(*value);
                answered_[device.first_value + index] = 1;
            }
        }
    } catch (...) {
        // A failed reading leaves no half-read device behind.
        values_.Truncate(device.first_value);
        answered_.Truncate(device.first_value);
        throw;
    }
    // Appended last, so a reading that threw has no entry here and MakePayloads never sees it.
    devices_[devices_.Append(1)] = std::move(device);
}

std::vector<FixturePayload> DeviceReadings::MakePayloads() {
    std::vector<FixturePayload> payloads;
    payloads.reserve(devices_.size());
    for (size_t index = 0; index < devices_.size(); ++index) {
        Device& device = devices_[index];
        FixturePayload& payload = payloads.emplace_back();
        payload.vectorworks_uid = std::move(device.uuid);
        payload.rigbinder_fixture_id = std::move(device.identity);
        payload.read_from_object = device.object;
        FillFields(device, payload);
    }
    Clear();
    return payloads;
}

void DeviceReadings::FillFields(const Device& device, FixturePayload& payload) {
    const size_t count = plan_.names_to_read.size();
    payload.fields.reserve(count + plan_.geometry_fields.size());
    for (size_t index = 0; index < count; ++index) {
        // Skips fields not read or not present, which would otherwise pass for fields with an
        // empty answer.
        if (answered_[device.first_value + index] == 0) continue;
        std::string& value = values_[device.first_value + index];
        TrimSyncWhitespaceInPlace(value);
        payload.fields.insert_or_assign(plan_.names_to_read[index], std::move(value));
    }
    // The order matters: a zero coordinate is weighed against the trimmed text, blanking then
    // covers what the placement wrote, and the numbers come from the final texts.
    WriteGeometryFields(plan_, device.placement, payload.fields);
    BlankPlaceholderValues(plan_, payload.fields);
    payload.channel = ReadPositiveIntField(payload.fields, plan_.channel_field);
    payload.absolute_address = ReadPositiveIntField(payload.fields, plan_.absolute_address_field);
    // An absolute address of 0 or blank yields no number, so an address field of 37 then gives 37.
    if (!payload.absolute_address)
        payload.absolute_address = ReadPositiveIntField(payload.fields, plan_.address_field);
}

}  // namespace RGSync
