#pragma once

// The host's answers for the devices of one reading, kept as they came: the
// rules that turn them into payloads (trims, placement, placeholder zeros,
// numbers) run in MakePayloads, which needs no host and may run on any
// thread. The field texts lie in one list, names_to_read.size() per device,
// so reading a device allocates little beyond the host's answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/fixture_payload.h"
#include "host/vw2026/extraction_rules.h"
#include "host/vw2026/field_reader.h"
#include "host/vw2026/stable_chunks.h"
#include "sdk/host.h"

namespace RGSync {

class DeviceReadings {
public:
    explicit DeviceReadings(const ExtractionPlan& plan);

    // Forgets every device read so far.
    void Clear();

    // Reads one device: its identity, its placement and the plan's fields
    // but those the placement writes over (MarkFieldsPlacementReplaces). A
    // field the device does not have is left out; a question the host
    // refuses twice raises (FieldReader, AskHost). Every device has a
    // placement, and a device sent without its coordinates would have them
    // blanked in the show, so a placement refused twice raises too.
    void Read(VWSdk::IHost& host, FieldReader& reader, VWSdk::ObjectHandle object, std::string uuid);

    // One payload per device read, in reading order. The readings are
    // consumed.
    std::vector<FixturePayload> MakePayloads();

private:
    struct Device {
        std::string uuid;
        std::string identity;
        uint64_t object = 0;  // the object read
        size_t first_value = 0;
        VWSdk::TransformMatrix placement;
    };

    void FillFields(const Device& device, FixturePayload& payload);

    const ExtractionPlan& plan_;
    // In chunks: a reading of unknown size grows without moving what it read
    // (a vector's growth would copy every value read so far within one
    // slice, at 20,000 devices tens of milliseconds), allocating once per
    // chunk of devices.
    StableChunks<Device> devices_;
    StableChunks<std::string> values_;
    StableChunks<char> answered_;
    std::vector<char> replaced_;  // per name, for the device being read
};

}  // namespace RGSync
