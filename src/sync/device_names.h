#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fixture_payload.h"

namespace RGSync {

// What a designer calls a Lighting Device by: its Unit Number, Position and
// Channel, each as log text (see LogEntryText); empty when the device has
// none.
struct DeviceNameParts {
    std::string unit_number;
    std::string position;
    std::string channel;
};

// The name parts a device read from the drawing holds (`fields`, and the
// channel number when its field is missing), through the document's field
// mapping (canonical key -> Vectorworks field name).
DeviceNameParts NamePartsFromDrawing(const FixturePayload& device, const StringMap& field_mapping);

// The name parts an instruction asks for (its canonical values, else its
// values under the mapped field names).
DeviceNameParts NamePartsFromInstruction(const FixturePayload& instruction, const StringMap& field_mapping);

// `preferred`, with each empty part taken from `fallback`.
DeviceNameParts MergeNameParts(DeviceNameParts preferred, const DeviceNameParts& fallback);

// How the log names a device: "FOH Truss Unit 3" or "Unit 3" when it has a
// Unit Number, else "FOH Truss Channel 103" or "Channel 103", else
// "Lighting Device " and its UUID (or "a Lighting Device" without one).
std::string DeviceDisplayName(const DeviceNameParts& parts, std::string_view uid);

// The name parts of every Lighting Device of one drawing as an observation
// read them, by UUID. Built on the worker from the observed payloads; held
// in two blocks (the texts and a sorted table), so that replacing one on the
// main thread frees two allocations whatever the number of devices.
class DeviceNameIndex {
public:
    DeviceNameIndex(std::string document_identity, const std::vector<FixturePayload>& devices,
                    const StringMap& field_mapping);

    const std::string& DocumentIdentity() const { return document_identity_; }
    size_t Size() const { return entries_.size(); }

    // The parts recorded for the UUID (the last device with it), or none.
    std::optional<DeviceNameParts> Find(std::string_view uid) const;

private:
    struct Entry {
        size_t offset = 0;  // into texts_: the UUID, then the three parts
        uint32_t uid_size = 0;
        uint32_t unit_size = 0;
        uint32_t position_size = 0;
        uint32_t channel_size = 0;
    };
    std::string_view Uid(const Entry& entry) const;

    std::string document_identity_;
    std::string texts_;
    std::vector<Entry> entries_;  // sorted by UUID, ties in device order
};

using SharedDeviceNames = std::shared_ptr<const DeviceNameIndex>;

}  // namespace RGSync
