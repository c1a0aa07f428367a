#include "host/vw2026/field_reader.h"

#include <algorithm>

#include "fields/field_text.h"

namespace RGSync {

namespace {

// The trimmed, non-empty names that Lighting Device data lists for the object
// it is attached to, into a list reused from object to object: unlike
// LightingDeviceDataFieldNames, nothing is allocated per object beyond the
// names themselves. A failure part-way keeps the names listed until then.
void ListDeviceDataFieldNames(VWSdk::ILightingDeviceData& data, std::vector<std::string>& names) {
    names.clear();
    try {
        const size_t count = data.GetFieldCount();
        for (size_t index = 0; index < count; ++index) {
            std::string name = TrimSyncWhitespace(data.GetFieldName(index));
            if (!name.empty()) names.push_back(std::move(name));
        }
    } catch (...) {
        // The names listed so far still count.
    }
}

}  // namespace

FieldReader::FieldReader(VWSdk::IHost& host, const std::vector<std::string>& names)
    : host_(host), names_(names), served_by_device_data_(names.size(), 0) {
    index_of_name_.reserve(names.size());
    for (size_t index = 0; index < names.size(); ++index) index_of_name_.emplace(names[index], index);
    try {
        device_data_ = VWSdk::AcquireComponent<VWSdk::ILightingDeviceData>(host);
    } catch (...) {
        device_data_.Reset();
    }
}

void FieldReader::Attach(VWSdk::ObjectHandle object) {
    object_ = object;
    device_data_attached_ = false;
    std::fill(served_by_device_data_.begin(), served_by_device_data_.end(), 0);
    if (!device_data_) return;
    try {
        device_data_attached_ = device_data_->Attach(object);
    } catch (...) {
        device_data_attached_ = false;
    }
    if (!device_data_attached_ || names_.empty()) return;
    ListDeviceDataFieldNames(*device_data_, device_names_);
    for (const auto& name : device_names_) {
        if (auto it = index_of_name_.find(name); it != index_of_name_.end())
            served_by_device_data_[it->second] = 1;
    }
}

std::optional<std::string> FieldReader::Read(size_t index) {
    const std::string& name = names_[index];
    try {
        if (device_data_attached_ && served_by_device_data_[index] != 0) {
            return TrimSyncWhitespace(
                device_data_->GetFieldValue(name, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode));
        }
        return TrimSyncWhitespace(host_.Records().ReadParameter(object_, name));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace RGSync
