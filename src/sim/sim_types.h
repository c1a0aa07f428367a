#pragma once

// Value types of the simulated Vectorworks that tests use to build drawings
// and to look at what the plug-in did.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/host_types.h"

namespace VWSim {

// One named text field (a parameter, a Lighting Device data field, a record
// field or a record format field with its default).
struct SimField {
    std::string name;
    std::string value;
    friend bool operator==(const SimField&, const SimField&) = default;
};
using SimFields = std::vector<SimField>;

// Where an object stands: insertion point and rotation about the vertical axis.
struct Placement {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double rotation = 0.0;  // degrees
};

struct RecordSpec {
    std::string format;
    SimFields fields;  // values; the format gains a text field for every name it lacks
};

struct LightingDeviceSpec {
    std::string uuid;        // empty: the host assigns one when first asked
    std::string layer;       // empty: the active layer
    VWSdk::ObjectHandle group;  // a group to put it in, instead of the layer
    std::string class_name = "None";
    std::string name;        // empty: unnamed
    Placement placement;
    SimFields parameters;                   // the parametric record, in order
    std::optional<SimFields> device_data;   // nothing: no Lighting Device data
    std::vector<RecordSpec> records;
    bool generate_geometry = true;          // false: as if never reset since creation
};

// The parameters and Lighting Device data a newly created Lighting Device gets.
struct LightingDeviceTemplate {
    SimFields parameters;
    std::optional<SimFields> device_data;
};

// A dialog the plug-in ran, as the simulation recorded it.
struct DialogItemRecord {
    enum class Kind { StaticText, EditText };
    int32_t item = 0;
    Kind kind = Kind::StaticText;
    std::string text;  // the text it showed when the dialog opened
    int32_t width_chars = 0;
    int32_t height_lines = 0;
    bool first = false;     // placed as the first item
    int32_t below = 0;      // the item it was placed below (0: none)
};

struct DialogRecord {
    std::string title;
    std::string default_button;
    std::string cancel_button;
    std::vector<DialogItemRecord> items;
    int32_t closed_with = 0;  // the button item that closed it
};

// A scripted user answer for the next dialog the plug-in runs.
struct DialogAnswer {
    int32_t button = 1;                          // the item hit: 1 OK, 2 Cancel
    std::optional<std::string> edit_text;        // typed into the first edit field
    std::map<int32_t, std::string> item_texts;   // typed into particular items

    static DialogAnswer Ok() { return {}; }
    static DialogAnswer OkWithText(std::string text) {
        DialogAnswer answer;
        answer.edit_text = std::move(text);
        return answer;
    }
    static DialogAnswer Cancel() {
        DialogAnswer answer;
        answer.button = 2;
        return answer;
    }
};

using DocumentId = uint64_t;

}  // namespace VWSim
