/*
 * Derives readable device names for the log and keeps a compact lookup of them by UUID. Name parts
 * come either from a device read from the drawing or from an instruction; MergeNameParts can fill
 * the gaps of one with the other, and DeviceDisplayName turns the result into text.
 * DeviceNameIndex stores the drawing's parts in one string and a sorted table, so its constructor
 * and Find must agree on the order in which the texts are laid out.
 */
#include "sync/device_names.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "sync/activity_log_entries.h"

namespace RGSync {
namespace {

constexpr std::string_view kUnitNumberKey = "unit_number";
constexpr std::string_view kPositionKey = "position";
constexpr std::string_view kChannelKey = "channel";
constexpr size_t kUidLimit = 64;

// Null means the key is absent, which callers can tell from an empty value. The pointer refers
// into the map and lasts only as long as that element.
const std::string* FindValue(const StringMap& map, std::string_view key) {
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

// The value of the Vectorworks field the mapping gives for a canonical key.
const std::string* MappedValue(const StringMap& values, const StringMap& field_mapping, std::string_view key) {
    const std::string* field = FindValue(field_mapping, key);
    if (field == nullptr || field->empty()) return nullptr;
    return FindValue(values, *field);
}

std::string PartText(const std::string* value) { return value == nullptr ? std::string() : LogEntryText(*value); }

uint32_t SizeOf(std::string_view text) { return static_cast<uint32_t>(text.size()); }

}  // namespace

DeviceNameParts NamePartsFromDrawing(const FixturePayload& device, const StringMap& field_mapping) {
    DeviceNameParts parts;
    parts.unit_number = PartText(MappedValue(device.fields, field_mapping, kUnitNumberKey));
    parts.position = PartText(MappedValue(device.fields, field_mapping, kPositionKey));
    parts.channel = PartText(MappedValue(device.fields, field_mapping, kChannelKey));
    // An empty mapped value counts as missing here, so a device with channel number 103 and a
    // blank channel field still gets "103".
    if (parts.channel.empty() && device.channel) parts.channel = std::to_string(*device.channel);
    return parts;
}

DeviceNameParts NamePartsFromInstruction(const FixturePayload& instruction, const StringMap& field_mapping) {
    const auto part = [&](std::string_view key) {
        const std::string* value = FindValue(instruction.canonical_values, key);
        // Only an absent canonical value falls back to the mapped field. One that is present but
        // empty wins and leaves the part empty, for MergeNameParts to fill if the caller merges.
        if (value == nullptr) value = MappedValue(instruction.values, field_mapping, key);
        return PartText(value);
    };
    return DeviceNameParts{part(kUnitNumberKey), part(kPositionKey), part(kChannelKey)};
}

DeviceNameParts MergeNameParts(DeviceNameParts preferred, const DeviceNameParts& fallback) {
    if (preferred.unit_number.empty()) preferred.unit_number = fallback.unit_number;
    if (preferred.position.empty()) preferred.position = fallback.position;
    if (preferred.channel.empty()) preferred.channel = fallback.channel;
    return preferred;
}

std::string DeviceDisplayName(const DeviceNameParts& parts, std::string_view uid) {
    std::string name;
    // A position alone does not name a device: with "FOH Truss" but neither unit nor channel, the
    // name falls through to the UUID. When both are present the unit number wins over the channel.
    if (!parts.unit_number.empty() || !parts.channel.empty()) {
        if (!parts.position.empty()) name = parts.position + " ";
        name += parts.unit_number.empty() ? "Channel " + parts.channel : "Unit " + parts.unit_number;
        return name;
    }
    const std::string uid_text = LogEntryText(uid, kUidLimit);
    return uid_text.empty() ? std::string("a Lighting Device") : "Lighting Device " + uid_text;
}

DeviceNameIndex::DeviceNameIndex(std::string document_identity, const std::vector<FixturePayload>& devices,
                                 const StringMap& field_mapping)
    : document_identity_(std::move(document_identity)) {
    entries_.reserve(devices.size());
    for (const FixturePayload& device : devices) {
        if (device.vectorworks_uid.empty()) continue;
        const DeviceNameParts parts = NamePartsFromDrawing(device, field_mapping);
        Entry entry;
        // Taken before the appends, so it marks where this device's texts begin. UUID "A1", unit
        // "3", position "FOH" and channel "103" become "A13FOH103" with sizes 2, 1, 3 and 3, and
        // the next device starts 9 characters further on.
        entry.offset = texts_.size();
        entry.uid_size = SizeOf(device.vectorworks_uid);
        entry.unit_size = SizeOf(parts.unit_number);
        entry.position_size = SizeOf(parts.position);
        entry.channel_size = SizeOf(parts.channel);
        texts_ += device.vectorworks_uid;
        texts_ += parts.unit_number;
        texts_ += parts.position;
        texts_ += parts.channel;
        entries_.push_back(entry);
    }
    // Sorted only after the loop, because the comparison reads UUIDs out of texts_. Stability
    // keeps devices that share a UUID in their given order, on which Find depends to return the
    // last one.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [this](const Entry& a, const Entry& b) { return Uid(a) < Uid(b); });
}

std::string_view DeviceNameIndex::Uid(const Entry& entry) const {
    return std::string_view(texts_).substr(entry.offset, entry.uid_size);
}

std::optional<DeviceNameParts> DeviceNameIndex::Find(std::string_view uid) const {
    // Yields the first entry past the UUID, so a match is the one just before it. For UUIDs A, B,
    // B, C a search for B stops at C and takes the second B; a result at the beginning means the
    // table is empty or holds only greater UUIDs.
    const auto last = std::upper_bound(entries_.begin(), entries_.end(), uid,
                                       [this](std::string_view key, const Entry& entry) { return key < Uid(entry); });
    if (last == entries_.begin() || Uid(*std::prev(last)) != uid) return std::nullopt;
    const Entry& entry = *std::prev(last);
    const std::string_view text(texts_);
    // Steps through the texts in the order the constructor appended them: unit number, position,
    // channel. The parts are copied out, so the result does not depend on the index staying alive.
    size_t at = entry.offset + entry.uid_size;
    DeviceNameParts parts;
    parts.unit_number = text.substr(at, entry.unit_size);
    at += entry.unit_size;
    parts.position = text.substr(at, entry.position_size);
    at += entry.position_size;
    parts.channel = text.substr(at, entry.channel_size);
    return parts;
}

}  // namespace RGSync
