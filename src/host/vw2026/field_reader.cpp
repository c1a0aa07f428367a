#include "host/vw2026/field_reader.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "fields/field_text.h"
#include "drawing/ask_host.h"

namespace RGSync {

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
    device_data_ = AskHost("the Lighting Device data component",
                           [&] { return VWSdk::AcquireComponent<VWSdk::ILightingDeviceData>(host_); });
    device_data_acquired_ = true;
}

void FieldReader::Attach(VWSdk::ObjectHandle object) {
    object_ = object;
    parameter_names_.reset();
    device_data_attached_ = false;
    std::fill(served_by_device_data_.begin(), served_by_device_data_.end(), 0);
    AcquireDeviceData();
    if (!device_data_) return;
    device_data_attached_ = AskHost("ILightingDeviceData::Attach", [&] { return device_data_->Attach(object); });
    if (!device_data_attached_ || names_.empty()) return;
    // A name missed by a refused listing would be read from the parametric
    // record, where the device may not have it: the listing is made whole or
    // the reading fails.
    AskHost("the fields of a Lighting Device's data", [&] { NoteNamesServedByDeviceData(); });
}

// The names this object's device data lists, trimmed and looked up as views.
// Devices of one kind list the same names in the same order: a name equal to
// the one the last object listed at its place is known without a lookup.
void FieldReader::NoteNamesServedByDeviceData() {
    std::fill(served_by_device_data_.begin(), served_by_device_data_.end(), 0);
    const size_t count = device_data_->GetFieldCount();
    if (listed_.size() < count) {
        listed_.resize(count);
        listed_index_.resize(count, kNotMapped);
    }
    for (size_t index = 0; index < count; ++index) {
        std::string name = device_data_->GetFieldName(index);
        if (name != listed_[index]) {
            const std::string_view trimmed = TrimSyncWhitespaceView(name);
            const auto it = trimmed.empty() ? index_of_name_.end() : index_of_name_.find(trimmed);
            listed_index_[index] = it != index_of_name_.end() ? it->second : kNotMapped;
            listed_[index] = std::move(name);
        }
        if (listed_index_[index] != kNotMapped) served_by_device_data_[listed_index_[index]] = 1;
    }
}

std::optional<std::string> FieldReader::Read(size_t index) {
    const std::string& name = names_[index];
    if (device_data_attached_ && served_by_device_data_[index] != 0) {
        // The device data listed the name: a read that raises is a refusal.
        return AskHost("ILightingDeviceData::GetFieldValue", name, [&] {
            return device_data_->GetFieldValue(name, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode);
        });
    }
    return ReadParameter(name);
}

std::optional<std::string> FieldReader::ReadParameter(const std::string& name) {
    VWSdk::IRecordService& records = host_.Records();
    try {
        return records.ReadParameter(object_, name);
    } catch (const VWSdk::HostError&) {
        // A refusal, or a parameter the object does not have: told apart below.
    }
    if (!HasParameter(name)) return std::nullopt;
    return AskAfterRefusal("ReadParameter", name, [&] { return records.ReadParameter(object_, name); });
}

bool FieldReader::HasParameter(const std::string& name) {
    if (!parameter_names_) {
        std::vector<std::string> listed =
            AskHost("GetParameterNames", [&] { return host_.Records().GetParameterNames(object_); });
        parameter_names_.emplace(std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    return parameter_names_->contains(name);
}

std::vector<std::string> FieldReader::FieldNames() {
    std::vector<std::string> names;
    if (device_data_attached_) {
        AskHost("the fields of a Lighting Device's data", [&] {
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
    for (const std::string& name :
         AskHost("GetParameterNames", [&] { return host_.Records().GetParameterNames(object_); })) {
        std::string trimmed = TrimSyncWhitespace(name);
        if (!trimmed.empty()) names.push_back(std::move(trimmed));
    }
    return names;
}

}  // namespace RGSync
