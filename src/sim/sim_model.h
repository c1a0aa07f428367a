#pragma once

// The in-memory drawing of the simulation: objects in intrusive sibling lists
// (so that next-object, insertion and removal are O(1)), documents with their
// indexes by UUID and by name. Internal to the simulation.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/data_block.h"
#include "sdk/host_types.h"
#include "sim/sim_types.h"

namespace VWSim {

enum class SimKind {
    Root,              // hidden container: the layer list, symbol library, format list
    Header,            // the drawing header
    Layer,
    Group,
    PluginObject,
    SymbolInstance,
    SymbolDefinition,
    Rectangle,
    Locus,
    RecordFormat,
    Record,
};

struct SimObject {
    uint64_t id = 0;
    uint64_t document = 0;
    SimKind kind = SimKind::Root;

    // Containment: the container and the siblings; a container's member list.
    uint64_t parent = 0;
    uint64_t prev = 0;
    uint64_t next = 0;
    uint64_t first = 0;
    uint64_t last = 0;

    std::string name;
    std::string uuid;  // empty until the host is first asked for it
    std::string class_name = "None";
    std::map<int16_t, VWSdk::ObjectVariable> variables;
    std::vector<uint64_t> records;  // attached records, in attachment order
    uint64_t owner = 0;             // a record: the object it is attached to

    // Plug-in objects and symbol instances: placement. `rotation` is the
    // angle it was last placed with, kept so that drawing files round-trip.
    VWSdk::TransformMatrix matrix;
    double rotation = 0.0;

    // Rectangles and loci: extents in their container's coordinates.
    VWSdk::BoundingCube cube;

    // Layers.
    int16_t layer_type = VWSdk::LayerTypes::kDesignLayer;
    int16_t visibility = VWSdk::LayerVisibility::kVisible;

    // Plug-in objects.
    std::string plugin_name;
    SimFields parameters;
    std::optional<SimFields> device_data;
    int geometry_ticks_left = -1;  // >= 0: generation pending after that many ticks

    // Symbol instances: their definition.
    uint64_t symbol = 0;

    // Record formats: fields with defaults. Records: their format and values.
    SimFields fields;
    uint64_t format = 0;
};

struct SimClass {
    std::string name;
    bool visible = true;
};

// A deletion the user can still undo: the removed objects, kept whole (the
// same handles, UUIDs and records), and where the top one stood among its
// siblings.
struct DeletedObjects {
    uint64_t top = 0;
    uint64_t container = 0;
    uint64_t behind = 0;       // the sibling drawn just before it (0: none)
    uint64_t in_front = 0;     // the sibling drawn just after it (0: none)
    std::vector<SimObject> objects;
};

struct SimDocument {
    DocumentId id = 0;
    std::string path;  // empty: untitled
    uint64_t header = 0;
    uint64_t layer_root = 0;
    uint64_t symbol_root = 0;
    uint64_t format_root = 0;
    uint64_t active_layer = 0;
    std::vector<SimClass> classes;
    std::map<VWSdk::FourCharTag, VWSdk::DataBlock> data_blocks;
    std::unordered_map<std::string, std::vector<uint64_t>> by_uuid;
    std::unordered_map<std::string, uint64_t> by_name;
    std::vector<DeletedObjects> undoable_deletions;  // the last one is undone first
};

// Field lookup in a small ordered list.
SimField* FindField(SimFields& fields, const std::string& name);
const SimField* FindField(const SimFields& fields, const std::string& name);

}  // namespace VWSim
