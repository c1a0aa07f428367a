#pragma once

// Reading the fields of Lighting Devices one object after another. A field
// that the object's Lighting Device data lists is read there; any other name
// from the object's parametric record. The Lighting Device data component is
// obtained once per reader and attached once per object.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/host.h"

namespace RGSync {

// Reads a fixed list of field names from one object at a time. The names the
// host lists are compared trimmed of leading and trailing white space
// (TrimSyncWhitespace); values come as the host gives them, and the caller
// trims them later, off the main thread.
class FieldReader {
public:
    FieldReader(VWSdk::IHost& host, const std::vector<std::string>& names);

    // Makes `object` the object read, attaching Lighting Device data to it and
    // noting which of the names it serves. An attach the host refuses or
    // raises on leaves every name to the parametric record.
    void Attach(VWSdk::ObjectHandle object);

    // The value of names[index] for the attached object as the host gave it;
    // nothing when the host raises on the read.
    std::optional<std::string> Read(size_t index);

private:
    VWSdk::IHost& host_;
    const std::vector<std::string>& names_;
    std::unordered_map<std::string_view, size_t> index_of_name_;
    VWSdk::ComponentPtr<VWSdk::ILightingDeviceData> device_data_;
    VWSdk::ObjectHandle object_;
    bool device_data_attached_ = false;
    std::vector<char> served_by_device_data_;  // per name
};

}  // namespace RGSync
