#include "host/vw2026/field_reader.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "fields/device_reads.h"
#include "fields/field_text.h"
#include "host/vw2026/ask_again.h"

namespace RGSync {

namespace {

[[noreturn]] void RaiseRefusedRead(const std::string& name) {
    throw VWSdk::HostError("Vectorworks could not read the field '" + name + "' of a Lighting Device.");
}

}  // namespace

FieldReader::FieldReader(VWSdk::IHost& host, const std::vector<std::string>& names)
    : host_(host), names_(names), served_by_device_data_(names.size(), 0) {
    index_of_name_.reserve(names.size());
    for (size_t index = 0; index < names.size(); ++index) index_of_name_.emplace(names[index], index);
}

// The component is asked for when the first object is attached, so that a
// drawing without devices asks nothing. A host that offers none leaves every
// field to the parametric record.
void FieldReader::AcquireDeviceData() {
    if (device_data_acquired_) return;
    device_data_ = AskAgainOnRefusal([&] { return VWSdk::AcquireComponent<VWSdk::ILightingDeviceData>(host_); });
    device_data_acquired_ = true;
}

void FieldReader::Attach(VWSdk::ObjectHandle object) {
    object_ = object;
    device_data_attached_ = false;
    std::fill(served_by_device_data_.begin(), served_by_device_data_.end(), 0);
    AcquireDeviceData();
    if (!device_data_) return;
    device_data_attached_ = AskAgainOnRefusal([&] { return device_data_->Attach(object); });
    if (!device_data_attached_ || names_.empty()) return;
    // A name missed by a refused listing would be read from the parametric
    // record, where the device may not have it: the listing is made whole or
    // the reading fails.
    AskAgainOnRefusal([&] { NoteNamesServedByDeviceData(); });
}

// The names this object's device data lists, trimmed and looked up as views:
// nothing is allocated per object beyond what the host returns.
void FieldReader::NoteNamesServedByDeviceData() {
    std::fill(served_by_device_data_.begin(), served_by_device_data_.end(), 0);
    const size_t count = device_data_->GetFieldCount();
    for (size_t index = 0; index < count; ++index) {
        const std::string name = device_data_->GetFieldName(index);
        const std::string_view trimmed = TrimSyncWhitespaceView(name);
        if (trimmed.empty()) continue;
        if (auto it = index_of_name_.find(trimmed); it != index_of_name_.end())
            served_by_device_data_[it->second] = 1;
    }
}

std::optional<std::string> FieldReader::Read(size_t index) {
    const std::string& name = names_[index];
    if (device_data_attached_ && served_by_device_data_[index] != 0) {
        // The device data listed the name: a read that raises is a refusal.
        return AskAgainOnRefusal(
            [&] { return device_data_->GetFieldValue(name, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode); });
    }
    return ReadParameter(name);
}

std::optional<std::string> FieldReader::ReadParameter(const std::string& name) {
    VWSdk::IRecordService& records = host_.Records();
    try {
        return records.ReadParameter(object_, name);
    } catch (...) {
        // A refusal, or a parameter the object does not have: told apart below.
    }
    if (!ListedAsParameter(name)) return std::nullopt;
    try {
        return records.ReadParameter(object_, name);
    } catch (...) {
        // Refused twice, unless this object lacks the parameter after all.
    }
    const std::vector<std::string> own =
        AskAgainOnRefusal([&] { return records.GetParameterNames(object_); });
    if (std::find(own.begin(), own.end(), name) == own.end()) return std::nullopt;
    RaiseRefusedRead(name);
}

bool FieldReader::ListedAsParameter(const std::string& name) {
    if (!parameter_names_) {
        std::vector<std::string> listed =
            AskAgainOnRefusal([&] { return host_.Records().GetParameterNames(object_); });
        parameter_names_.emplace(std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    return parameter_names_->contains(name);
}

std::vector<std::string> FieldReader::FieldNames() {
    std::vector<std::string> names;
    if (device_data_attached_) {
        AskAgainOnRefusal([&] {
            names.clear();
            const size_t count = device_data_->GetFieldCount();
            names.reserve(count);
            for (size_t index = 0; index < count; ++index) {
                std::string name = TrimSpacesAndTabs(device_data_->GetFieldName(index));
                if (!name.empty()) names.push_back(std::move(name));
            }
        });
        return names;
    }
    for (const std::string& name : AskAgainOnRefusal([&] { return host_.Records().GetParameterNames(object_); })) {
        std::string trimmed = TrimSyncWhitespace(name);
        if (!trimmed.empty()) names.push_back(std::move(trimmed));
    }
    return names;
}

std::string ReadDeviceIdentity(VWSdk::IHost& host, VWSdk::ObjectHandle object) {
    if (!object) return {};
    VWSdk::IRecordService& records = host.Records();
    const VWSdk::ObjectHandle record =
        AskAgainOnRefusal([&] { return records.FindAttachedRecord(object, kFixtureIdentityFormatName); });
    if (!record) return {};
    try {
        return TrimSpacesAndTabs(records.ReadRecordField(record, kFixtureSyncIdField));
    } catch (...) {
        // A refusal, or a record whose format lacks the field: told apart below.
    }
    const VWSdk::ObjectHandle format =
        AskAgainOnRefusal([&] { return records.FindRecordFormat(kFixtureIdentityFormatName); });
    if (format && !AskAgainOnRefusal([&] { return records.FormatHasField(format, kFixtureSyncIdField); }))
        return {};
    // A second refusal raises.
    return TrimSpacesAndTabs(records.ReadRecordField(record, kFixtureSyncIdField));
}

}  // namespace RGSync
