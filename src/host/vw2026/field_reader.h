#pragma once

// Reading the fields of Lighting Devices one object after another. A field
// that the object's Lighting Device data lists is read there; any other name
// from the object's parametric record. The Lighting Device data component is
// obtained once per reader and attached once per object.
//
// A device sent without a field it has would have that field blanked in the
// show, so a read the host refuses is never taken for a field the device
// lacks: the host is asked once more, and a second refusal raises (the
// reading fails and the run is retried). The host raises alike for a
// parameter the object does not have; the object's own parameter names tell
// the two apart, listed once per object, when a read of it first raises
// (devices of one drawing need not have the same parameters). Every question
// goes through AskHost (drawing/ask_host.h).

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
    // noting which of the names it serves. A device the data does not serve
    // leaves every name to the parametric record; an attach or a listing the
    // host refuses twice raises.
    void Attach(VWSdk::ObjectHandle object);

    // The value of names[index] for the attached object as the host gave it;
    // nothing when the object has no such field. Raises when the host refuses
    // the read twice.
    std::optional<std::string> Read(size_t index);

    // Every field name the attached object offers: its Lighting Device data's
    // names (trimmed of spaces and tabs) when the data serves it, else its
    // parametric record's (TrimSyncWhitespace); empty names left out. Raises
    // when the host refuses the listing twice.
    std::vector<std::string> FieldNames();

private:
    void AcquireDeviceData();
    void NoteNamesServedByDeviceData();
    std::optional<std::string> ReadParameter(const std::string& name);
    bool HasParameter(const std::string& name);

    VWSdk::IHost& host_;
    const std::vector<std::string>& names_;
    std::unordered_map<std::string_view, size_t> index_of_name_;
    VWSdk::ComponentPtr<VWSdk::ILightingDeviceData> device_data_;
    bool device_data_acquired_ = false;
    VWSdk::ObjectHandle object_;
    bool device_data_attached_ = false;
    std::vector<char> served_by_device_data_;  // per name
    // What the last object's device data listed at each place, and the index
    // among the names of each (kNotMapped: none).
    static constexpr size_t kNotMapped = static_cast<size_t>(-1);
    std::vector<std::string> listed_;
    std::vector<size_t> listed_index_;
    // The attached object's parameter names, once one of its reads raised.
    std::optional<std::unordered_set<std::string>> parameter_names_;
};

}  // namespace RGSync
