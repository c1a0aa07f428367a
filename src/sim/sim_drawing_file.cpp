/*
 * Converts a drawing between its JSON form and the simulation's objects. DrawingReader checks and
 * creates in one pass, in an order set by dependencies: record formats and symbols have to exist
 * before the layer objects that refer to them. DrawingWriter walks the same containers and
 * produces the keys the reader understands, leaving out several values that equal the reader's
 * defaults. Errors found while reading stop at the first one, and objects created up to then are
 * not rolled back here.
 */
#include "sim/sim_drawing_file.h"

#include <cmath>

#include "sim/sim_geometry.h"

namespace VWSim {

using Json = nlohmann::ordered_json;
using VWSdk::BoundingCube;
using VWSdk::Vec3;

namespace {

// Shared by reader and writer so that both use the same word for a Lighting Device.
constexpr const char* kLightingDeviceKind = "lighting_device";

// Being noreturn, it lets callers use a checked pointer or value right after the test without an
// else branch.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw DrawingFileError(where + ": " + what);
}

// Null means the key is missing; a key holding a JSON null still gives a pointer, which the
// callers' type checks then refuse. On a value that is not an object, find() returns end(), so
// every key counts as missing. The pointer refers into the given JSON and lives only as long as it
// does.
const Json* Optional(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json& Required(const Json& object, const char* key, const std::string& where) {
    const Json* member = Optional(object, key);
    if (member == nullptr) Fail(where, std::string("missing \"") + key + "\"");
    return *member;
}

// The fallback stands in for a missing key only. A value of another type is an error, and an empty
// text is returned as it is.
std::string Text(const Json& object, const char* key, const std::string& where,
                 const std::string& fallback = {}) {
    const Json* member = Optional(object, key);
    if (member == nullptr) return fallback;
    if (!member->is_string()) Fail(where, std::string("\"") + key + "\" must be text");
    return member->get<std::string>();
}

// Takes integers and fractions alike. As in Text, a wrong type fails and does not fall back.
double Number(const Json& object, const char* key, const std::string& where, double fallback = 0.0) {
    const Json* member = Optional(object, key);
    if (member == nullptr) return fallback;
    if (!member->is_number()) Fail(where, std::string("\"") + key + "\" must be a number");
    return member->get<double>();
}

const Json& Array(const Json& object, const char* key, const std::string& where) {
    // Static because a reference is returned; a local empty list would be gone by the time the
    // caller loops over it.
    static const Json kEmpty = Json::array();
    const Json* member = Optional(object, key);
    if (member == nullptr) return kEmpty;
    if (!member->is_array()) Fail(where, std::string("\"") + key + "\" must be a list");
    return *member;
}

Vec3 ReadVec3(const Json& object, const char* key, const std::string& where) {
    const Json& v = Required(object, key, where);
    // The size is tested before the elements, so v[0] to v[2] are read only when they exist.
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number()) {
        Fail(where, std::string("\"") + key + "\" must be a list of three numbers");
    }
    return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()};
}

// ordered_json keeps the members in the order of the file, so the fields get that order too, which
// matters to callers that address fields by index.
SimFields ReadFields(const Json& object, const std::string& where) {
    if (!object.is_object()) Fail(where, "fields must be an object of texts");
    SimFields fields;
    for (const auto& [name, value] : object.items()) {
        if (!value.is_string()) Fail(where, "the field \"" + name + "\" must be text");
        fields.push_back({name, value.get<std::string>()});
    }
    return fields;
}

// Whole numbers are written as integers so that files stay readable.
Json NumberJson(double value) {
    // 3.0 becomes 3, while 2.5 stays a fraction. The limit lies just below 2^53 (about 9.007e15),
    // where a double still holds each whole number exactly, and testing isfinite first keeps
    // infinities and NaN away from the cast.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15) {
        return Json(static_cast<int64_t>(value));
    }
    return Json(value);
}

Json Vec3Json(const Vec3& v) {
    return Json::array({NumberJson(v.x), NumberJson(v.y), NumberJson(v.z)});
}

// Fields become members keyed by name, so if a name occurred twice only its last value would be
// written.
Json FieldsJson(const SimFields& fields) {
    Json object = Json::object();
    for (const auto& field : fields) object[field.name] = field.value;
    return object;
}

const char* LayerTypeText(int16_t type) {
    return type == VWSdk::LayerTypes::kSheetLayer ? "sheet" : "design";
}

// Any value other than hidden or grayed is written as "visible", the same word the reader assumes
// when the key is missing.
const char* VisibilityText(int16_t visibility) {
    if (visibility == VWSdk::LayerVisibility::kHidden) return "hidden";
    if (visibility == VWSdk::LayerVisibility::kGrayed) return "grayed";
    return "visible";
}

// Fills the document in place while it checks the JSON. Containers are passed down as ids, and
// `where` carries the place in the drawing for error messages.
class DrawingReader {
public:
    DrawingReader(SimState& state, SimDocument& document) : state_(state), document_(document) {}

    void Read(const Json& root) {
        if (!root.is_object()) Fail("drawing", "the file must hold a JSON object");
        if (Text(root, "format", "drawing") != kDrawingFileFormat) {
            Fail("drawing", std::string("\"format\" must be \"") + kDrawingFileFormat + "\"");
        }
        // The fallback of -1 makes a missing version fail like an unsupported one.
        if (Number(root, "version", "drawing", -1) != kDrawingFileVersion)
            Fail("drawing", "unsupported \"version\"");

        if (const Json* classes = Optional(root, "classes")) {
            if (!classes->is_array()) Fail("classes", "must be a list");
            for (const auto& c : *classes) {
                const std::string name = Text(c, "name", "class");
                if (name.empty()) Fail("class", "needs a name");
                const Json* visible = Optional(c, "visible");
                if (visible != nullptr && !visible->is_boolean())
                    Fail("class " + name, "\"visible\" must be true or false");
                // A class is visible unless the file says false. The null test comes first, so
                // get<bool>() runs only on a value already known to be a boolean.
                state_.EnsureClass(document_, name).visible = visible == nullptr || visible->get<bool>();
            }
        }
        // Formats come first so that their declared fields and defaults are in place when
        // ReadCommon attaches records. A format met first on an object would get its fields with
        // empty defaults.
        for (const auto& f : Array(root, "record_formats", "drawing")) ReadRecordFormat(f);
        // Symbols come before layers because ReadObject refuses an instance whose definition it
        // cannot find.
        ReadSymbols(Array(root, "symbols", "drawing"));
        for (const auto& l : Array(root, "layers", "drawing")) ReadLayer(l);
        // Looked up by name, so this has to wait until the layers have been added. Without the
        // key, active_layer is left as it was.
        if (const Json* active = Optional(root, "active_layer")) {
            if (!active->is_string()) Fail("drawing", "\"active_layer\" must be text");
            SimObject* layer = state_.FindLayer(document_, active->get<std::string>());
            if (layer == nullptr) Fail("drawing", "\"active_layer\" names no layer");
            document_.active_layer = layer->id;
        }
        for (const auto& b : Array(root, "data_blocks", "drawing")) ReadDataBlock(b);
    }

private:
    void ReadRecordFormat(const Json& f) {
        const std::string name = Text(f, "name", "record format");
        const std::string where = "record format " + name;
        if (name.empty()) Fail("record format", "needs a name");
        // Ensuring the format, not creating it blindly, lets the same call serve here and in
        // ReadCommon, where an object may name a format the file never declared.
        SimObject& format = state_.EnsureRecordFormat(document_, name);
        for (const auto& field : Array(f, "fields", where)) {
            state_.AddFormatField(format, Text(field, "name", where), Text(field, "default", where));
        }
        for (const auto& v : Array(f, "variables", where)) {
            const int16_t selector = static_cast<int16_t>(Number(v, "selector", where));
            // The key states the type to store, and the first key whose value fits wins: {"int16":
            // 5, "text": "a"} stores the int16 5. A key with a value of the wrong type is passed
            // over, so {"int16": "5"} alone ends in the error. VariableJson writes the same keys,
            // which keeps the type across saving and loading.
            if (const Json* b = Optional(v, "bool"); b != nullptr && b->is_boolean()) {
                format.variables[selector] = b->get<bool>();
            } else if (const Json* i16 = Optional(v, "int16"); i16 != nullptr && i16->is_number_integer()) {
                format.variables[selector] = static_cast<int16_t>(i16->get<int>());
            } else if (const Json* i32 = Optional(v, "int32"); i32 != nullptr && i32->is_number_integer()) {
                format.variables[selector] = i32->get<int32_t>();
            } else if (const Json* d = Optional(v, "double"); d != nullptr && d->is_number()) {
                format.variables[selector] = d->get<double>();
            } else if (const Json* t = Optional(v, "text"); t != nullptr && t->is_string()) {
                format.variables[selector] = t->get<std::string>();
            } else {
                Fail(where, "a variable needs one of \"bool\", \"int16\", \"int32\", \"double\", \"text\"");
            }
        }
    }

    void ReadSymbols(const Json& symbols) {
        // Every definition exists before any member, so that symbols may show other symbols.
        std::vector<uint64_t> definitions;
        for (const auto& s : symbols) {
            const std::string name = Text(s, "name", "symbol");
            if (name.empty()) Fail("symbol", "needs a name");
            SimObject& definition =
                state_.NewObject(document_, SimKind::SymbolDefinition, document_.symbol_root);
            state_.SetName(definition, name);
            // Exactly one id is added per entry, or the read fails, so definitions[i] belongs to
            // symbols[i] in the second loop.
            definitions.push_back(definition.id);
        }
        for (size_t i = 0; i < definitions.size(); ++i) {
            const std::string where = "symbol " + state_.objects.at(definitions[i]).name;
            for (const auto& member : Array(symbols[i], "members", where)) {
                // Members start at depth 1, like those of a layer, since the definition is the
                // only container counted above them.
                ReadObject(member, definitions[i], where, 1);
            }
        }
    }

    void ReadLayer(const Json& l) {
        const std::string name = Text(l, "name", "layer");
        const std::string where = "layer " + name;
        if (name.empty()) Fail("layer", "needs a name");
        const std::string type = Text(l, "type", where, "design");
        // Checked before AddLayer, so that an unknown type adds no layer.
        if (type != "design" && type != "sheet") Fail(where, "\"type\" must be \"design\" or \"sheet\"");
        SimObject& layer = state_.AddLayer(
            document_, name,
            type == "sheet" ? VWSdk::LayerTypes::kSheetLayer : VWSdk::LayerTypes::kDesignLayer);
        const std::string visibility = Text(l, "visibility", where, "visible");
        // For "visible" nothing is assigned and the layer keeps the visibility AddLayer gave it.
        if (visibility == "hidden") {
            layer.visibility = VWSdk::LayerVisibility::kHidden;
        } else if (visibility == "grayed") {
            layer.visibility = VWSdk::LayerVisibility::kGrayed;
        } else if (visibility != "visible") {
            Fail(where, "\"visibility\" must be \"visible\", \"hidden\" or \"grayed\"");
        }
        const uint64_t layer_id = layer.id;
        for (const auto& o : Array(l, "objects", where)) ReadObject(o, layer_id, where, 1);
    }

    // `depth` counts the containers above the object (1: a layer's or a
    // symbol's own member), so that nested groups cannot exhaust the stack.
    void ReadObject(const Json& j, uint64_t container, const std::string& where, int depth) {
        if (!j.is_object()) Fail(where, "an object must be a JSON object");
        // A group at exactly kMaxObjectNesting is still read; its members would be one level
        // deeper and fail. An empty group at the limit is therefore accepted.
        if (depth > kMaxObjectNesting) {
            Fail(where, "groups are nested more than " + std::to_string(kMaxObjectNesting) + " levels deep");
        }
        const std::string kind = Text(j, "kind", where);
        // Both kinds create the same sort of object and differ only in where the plug-in name
        // comes from. A "plugin_object" that names the Lighting Device plug-in is written back as
        // "lighting_device".
        if (kind == kLightingDeviceKind || kind == "plugin_object") {
            SimObject& o = state_.NewObject(document_, SimKind::PluginObject, container);
            o.plugin_name =
                kind == kLightingDeviceKind ? VWSdk::kLightingDevicePluginName : Text(j, "plugin", where);
            const std::string here = where + ", " + o.plugin_name;
            ReadPlacement(o, j, here);
            if (const Json* p = Optional(j, "parameters")) o.parameters = ReadFields(*p, here);
            // An empty {} still gives the object device data, just without fields, so
            // SimLightingDeviceData::Attach accepts it. Without the key the object has none and
            // Attach returns false.
            if (const Json* d = Optional(j, "device_data")) o.device_data = ReadFields(*d, here);
            ReadCommon(o, j, here);
            const Json* geometry = Optional(j, "geometry");
            if (geometry != nullptr && !geometry->is_boolean())
                Fail(here, "\"geometry\" must be true or false");
            // Runs last, once placement, parameters, device data and records have been filled in.
            // A missing key means yes; the writer adds "geometry": false only for an object
            // without members.
            if (geometry == nullptr || geometry->get<bool>()) state_.GenerateGeometry(o);
        } else if (kind == "group") {
            SimObject& o = state_.NewObject(document_, SimKind::Group, container);
            ReadCommon(o, j, where);
            const uint64_t id = o.id;
            // The only place where depth grows: a group directly on a layer has depth 1, its
            // members 2, and so on.
            for (const auto& member : Array(j, "members", where)) ReadObject(member, id, where, depth + 1);
        } else if (kind == "symbol") {
            SimObject& o = state_.NewObject(document_, SimKind::SymbolInstance, container);
            const std::string symbol = Text(j, "symbol", where);
            // The table is keyed by name for objects in general, so the kind has to be checked
            // too: a name that belongs to something other than a definition is refused.
            auto it = document_.by_name.find(symbol);
            const SimObject* definition = it != document_.by_name.end() ? state_.Find(it->second) : nullptr;
            if (definition == nullptr || definition->kind != SimKind::SymbolDefinition) {
                Fail(where, "no symbol definition \"" + symbol + "\"");
            }
            // The link is kept as an id, so renaming the definition does not break it. The writer
            // turns it back into the current name.
            o.symbol = definition->id;
            ReadPlacement(o, j, where);
            ReadCommon(o, j, where);
        } else if (kind == "rectangle") {
            SimObject& o = state_.NewObject(document_, SimKind::Rectangle, container);
            o.cube = {ReadVec3(j, "min", where), ReadVec3(j, "max", where)};
            ReadCommon(o, j, where);
        } else if (kind == "locus") {
            SimObject& o = state_.NewObject(document_, SimKind::Locus, container);
            const Vec3 at = ReadVec3(j, "at", where);
            // A locus is stored as a cube of no size with both corners at the point, which is why
            // the writer needs only cube.min.
            o.cube = {at, at};
            ReadCommon(o, j, where);
        } else {
            Fail(where, "unknown object kind \"" + kind + "\"");
        }
    }

    // Without the key the object keeps the matrix and rotation it was created with. Missing
    // numbers inside it count as 0, so {"x": 5} gives the offset (5, 0, 0) and no rotation.
    void ReadPlacement(SimObject& o, const Json& j, const std::string& where) {
        const Json* p = Optional(j, "placement");
        if (p == nullptr) return;
        if (!p->is_object()) Fail(where, "\"placement\" must be an object");
        const double rotation = Number(*p, "rotation", where);
        o.matrix =
            PlacementMatrix(Number(*p, "x", where), Number(*p, "y", where), Number(*p, "z", where), rotation);
        // Stored beside the matrix because PlacementJson writes this value and does not work the
        // angle out from the matrix. Code that changes one must change the other, or a saved
        // drawing comes back turned differently.
        o.rotation = rotation;
    }

    // Handles what the object kinds have in common: identity, class and attached records.
    void ReadCommon(SimObject& o, const Json& j, const std::string& where) {
        // An empty uuid or name is treated like a missing one, so the object keeps what NewObject
        // gave it.
        if (const std::string uuid = Text(j, "uuid", where); !uuid.empty()) state_.SetUuid(o, uuid);
        if (const std::string name = Text(j, "name", where); !name.empty()) state_.SetName(o, name);
        // "None" is the class of an object that states none. The class is ensured as well, so a
        // drawing may use classes that its "classes" list leaves out.
        o.class_name = Text(j, "class", where, "None");
        state_.EnsureClass(document_, o.class_name);
        const uint64_t id = o.id;
        for (const auto& r : Array(j, "records", where)) {
            const std::string format_name = Text(r, "format", where);
            if (format_name.empty()) Fail(where, "a record needs a \"format\"");
            SimObject& format = state_.EnsureRecordFormat(document_, format_name);
            SimFields values;
            if (const Json* f = Optional(r, "fields")) values = ReadFields(*f, where);
            // Fields the format does not know are added to it before the record is attached. If
            // the format has "Watts" and the record gives "Watts" and "Lens", then "Lens" joins
            // the format with an empty default.
            for (const auto& value : values) {
                if (FindField(format.fields, value.name) == nullptr)
                    state_.AddFormatField(format, value.name, "");
            }
            SimObject& record = state_.AttachRecord(state_.objects.at(id), format);
            // FindField's result is used without a null test, which relies on the loop above
            // having put every name into the format before AttachRecord built the record.
            for (const auto& value : values) FindField(record.fields, value.name)->value = value.value;
        }
    }

    void ReadDataBlock(const Json& b) {
        const std::string tag = Text(b, "tag", "data block");
        // size() counts bytes, so a tag with a character outside ASCII is longer than it looks in
        // UTF-8.
        if (tag.size() != 4) Fail("data block", "\"tag\" must be four characters");
        // operator[] creates the block even when "values" is empty, and a tag listed twice adds
        // its values to the same block.
        VWSdk::DataBlock& block =
            document_.data_blocks[VWSdk::MakeFourCharTag(tag[0], tag[1], tag[2], tag[3])];
        const std::string where = "data block " + tag;
        for (const auto& v : Array(b, "values", where)) {
            block.SetText(static_cast<int32_t>(Number(v, "node", where)),
                          static_cast<int32_t>(Number(v, "index", where)), Text(v, "text", where));
        }
    }

    SimState& state_;
    SimDocument& document_;
};

// Builds the JSON from a document without changing it. Text and number choices mirror
// DrawingReader, so a new key or kind has to be added on both sides.
class DrawingWriter {
public:
    explicit DrawingWriter(SimState& state) : state_(state) {}

    // The order of the keys is only for the file's readers: DrawingReader looks each section up by
    // key, so formats may stand after the layers that use them.
    Json Write(const SimDocument& document) {
        Json root = Json::object();
        root["format"] = kDrawingFileFormat;
        root["version"] = kDrawingFileVersion;
        root["classes"] = Json::array();
        for (const auto& c : document.classes)
            root["classes"].push_back({{"name", c.name}, {"visible", c.visible}});
        root["layers"] = Json::array();
        state_.ForEachMember(document.layer_root, [&](SimObject& layer) {
            Json l = {{"name", layer.name},
                      {"type", LayerTypeText(layer.layer_type)},
                      {"visibility", VisibilityText(layer.visibility)}};
            l["objects"] = Members(layer.id);
            root["layers"].push_back(std::move(l));
        });
        // Left out when the id leads to no object, since the reader fails on a name that matches
        // no layer.
        if (const SimObject* active = state_.Find(document.active_layer)) root["active_layer"] = active->name;
        root["symbols"] = Json::array();
        state_.ForEachMember(document.symbol_root, [&](SimObject& definition) {
            root["symbols"].push_back({{"name", definition.name}, {"members", Members(definition.id)}});
        });
        root["record_formats"] = Json::array();
        state_.ForEachMember(document.format_root, [&](SimObject& format) {
            Json f = {{"name", format.name}, {"fields", Json::array()}};
            for (const auto& field : format.fields) {
                // The value held by a format's own field is its default; the values of single
                // objects are written with their records.
                f["fields"].push_back({{"name", field.name}, {"default", field.value}});
            }
            if (!format.variables.empty()) {
                f["variables"] = Json::array();
                for (const auto& [selector, value] : format.variables) {
                    Json v = VariableJson(value);
                    // A variable whose type has no key in the file is skipped, because the reader
                    // would refuse an entry with only a selector.
                    if (v.is_null()) continue;
                    Json entry = {{"selector", selector}};
                    // Merges the typed value into the entry: {"selector": 3} and {"bool": true}
                    // become {"selector": 3, "bool": true}.
                    entry.update(v);
                    f["variables"].push_back(std::move(entry));
                }
            }
            root["record_formats"].push_back(std::move(f));
        });
        root["data_blocks"] = Json::array();
        for (const auto& [tag, block] : document.data_blocks) {
            // The highest byte is the first character: 0x41424344 gives "ABCD". Masking with 0xFF
            // keeps one byte per character.
            const std::string tag_text{static_cast<char>((tag >> 24) & 0xFF),
                                       static_cast<char>((tag >> 16) & 0xFF),
                                       static_cast<char>((tag >> 8) & 0xFF), static_cast<char>(tag & 0xFF)};
            Json b = {{"tag", tag_text}, {"values", Json::array()}};
            for (const auto& [slot, text] : block.Values()) {
                b["values"].push_back({{"node", slot.first}, {"index", slot.second}, {"text", text}});
            }
            root["data_blocks"].push_back(std::move(b));
        }
        return root;
    }

private:
    // Names the value after the type it holds, so an int16 is not read back as an int32. Any other
    // alternative gives a JSON null, which the caller leaves out.
    static Json VariableJson(const VWSdk::ObjectVariable& value) {
        if (const auto* b = std::get_if<bool>(&value)) return {{"bool", *b}};
        if (const auto* i16 = std::get_if<int16_t>(&value)) return {{"int16", *i16}};
        if (const auto* i32 = std::get_if<int32_t>(&value)) return {{"int32", *i32}};
        if (const auto* d = std::get_if<double>(&value)) return {{"double", *d}};
        if (const auto* t = std::get_if<std::string>(&value)) return {{"text", *t}};
        return nullptr;
    }

    // Calls Object for each member, and Object calls back here for groups, so nested groups are
    // written by recursion down to the innermost.
    Json Members(uint64_t container) {
        Json members = Json::array();
        state_.ForEachMember(container, [&](SimObject& member) { members.push_back(Object(member)); });
        return members;
    }

    Json Object(const SimObject& o) {
        Json j = Json::object();
        switch (o.kind) {
            case SimKind::PluginObject:
                if (o.plugin_name == VWSdk::kLightingDevicePluginName) {
                    j["kind"] = kLightingDeviceKind;
                } else {
                    j["kind"] = "plugin_object";
                    j["plugin"] = o.plugin_name;
                }
                Common(j, o);
                j["placement"] = PlacementJson(o);
                j["parameters"] = FieldsJson(o.parameters);
                // Written even when the set is empty, which keeps an object with empty device data
                // apart from one with none.
                if (o.device_data) j["device_data"] = FieldsJson(*o.device_data);
                // The members of a plug-in object are not written themselves, since the reader
                // generates them again. Only their absence has to be recorded.
                if (o.first == 0) j["geometry"] = false;
                break;
            case SimKind::Group:
                j["kind"] = "group";
                Common(j, o);
                j["members"] = Members(o.id);
                break;
            case SimKind::SymbolInstance: {
                j["kind"] = "symbol";
                const SimObject* definition = state_.Find(o.symbol);
                j["symbol"] = definition != nullptr ? definition->name : std::string{};
                Common(j, o);
                j["placement"] = PlacementJson(o);
                break;
            }
            case SimKind::Rectangle:
                j["kind"] = "rectangle";
                Common(j, o);
                j["min"] = Vec3Json(o.cube.min);
                j["max"] = Vec3Json(o.cube.max);
                break;
            case SimKind::Locus:
                j["kind"] = "locus";
                Common(j, o);
                j["at"] = Vec3Json(o.cube.min);
                break;
            default:
                break;
        }
        if (!o.records.empty()) {
            j["records"] = Json::array();
            // Each record stands under its format's name, because ids are not written to the file.
            // A record whose format no longer exists is skipped, as it has no name to be found by.
            for (uint64_t id : o.records) {
                const SimObject& record = state_.objects.at(id);
                const SimObject* format = state_.Find(record.format);
                if (format == nullptr) continue;
                j["records"].push_back({{"format", format->name}, {"fields", FieldsJson(record.fields)}});
            }
        }
        return j;
    }

    // Leaves out exactly what ReadCommon fills in by itself: an empty uuid, an empty name and the
    // class "None".
    static void Common(Json& j, const SimObject& o) {
        if (!o.uuid.empty()) j["uuid"] = o.uuid;
        if (!o.name.empty()) j["name"] = o.name;
        if (o.class_name != "None") j["class"] = o.class_name;
    }

    // Takes the offset from the matrix but the angle from the separate rotation member, in the
    // form ReadPlacement expects.
    static Json PlacementJson(const SimObject& o) {
        return {{"x", NumberJson(o.matrix.offset.x)},
                {"y", NumberJson(o.matrix.offset.y)},
                {"z", NumberJson(o.matrix.offset.z)},
                {"rotation", NumberJson(o.rotation)}};
    }

    SimState& state_;
};

}  // namespace

// Turns errors of the JSON library and of the simulation into DrawingFileError, so callers can
// treat them like the reader's own complaints. After a failure the document may be half filled and
// should not be taken for a complete drawing.
void ReadDrawing(SimState& state, SimDocument& document, const Json& json) {
    try {
        DrawingReader(state, document).Read(json);
    } catch (const nlohmann::json::exception& e) {
        throw DrawingFileError(std::string("drawing: ") + e.what());
    } catch (const VWSdk::HostError& e) {
        throw DrawingFileError(std::string("drawing: ") + e.what());
    }
}

// Unlike ReadDrawing, it translates no errors: whatever is thrown while walking the objects
// reaches the caller unchanged.
Json WriteDrawing(SimState& state, const SimDocument& document) {
    return DrawingWriter(state).Write(document);
}

}  // namespace VWSim
