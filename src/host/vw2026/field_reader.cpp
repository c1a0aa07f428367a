#include "host/vw2026/field_reader.h"

#include <algorithm>

namespace RGSync {

namespace {

bool IsHostWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string TrimHostText(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsHostWhitespace(text[begin])) ++begin;
    while (end > begin && IsHostWhitespace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

void ListDeviceDataFieldNames(VWSdk::ILightingDeviceData& data, std::vector<std::string>& names) {
    names.clear();
    try {
        const size_t count = data.GetFieldCount();
        for (size_t index = 0; index < count; ++index) {
            std::string name = TrimHostText(data.GetFieldName(index));
            if (!name.empty()) names.push_back(std::move(name));
        }
    } catch (...) {
        // The names listed so far still count.
    }
}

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
            return TrimHostText(
                device_data_->GetFieldValue(name, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode));
        }
        return TrimHostText(host_.Records().ReadParameter(object_, name));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace RGSync
