#include "host/vw2026/field_reader.h"

#include <algorithm>
#include <string_view>

#include "fields/field_text.h"

namespace RGSync {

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
    // The names this object's device data lists, trimmed and looked up as
    // views: nothing is allocated per object beyond what the host returns.
    // A failure part-way keeps the names listed until then.
    try {
        const size_t count = device_data_->GetFieldCount();
        for (size_t index = 0; index < count; ++index) {
            const std::string name = device_data_->GetFieldName(index);
            const std::string_view trimmed = TrimSyncWhitespaceView(name);
            if (trimmed.empty()) continue;
            if (auto it = index_of_name_.find(trimmed); it != index_of_name_.end())
                served_by_device_data_[it->second] = 1;
        }
    } catch (...) {
        // The names listed so far still count.
    }
}

std::optional<std::string> FieldReader::Read(size_t index) {
    const std::string& name = names_[index];
    try {
        if (device_data_attached_ && served_by_device_data_[index] != 0) {
            return device_data_->GetFieldValue(name, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode);
        }
        return host_.Records().ReadParameter(object_, name);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace RGSync
