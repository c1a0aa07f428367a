#pragma once

// Drawing files of the simulated Vectorworks: one JSON document per drawing
// (README, "Drawing files of the simulated Vectorworks").

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "sdk/object_service.h"
#include "sim/sim_state.h"

namespace VWSim {

class DrawingFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kDrawingFileFormat = "rgsync-sim-drawing";
inline constexpr int kDrawingFileVersion = 1;
// How deep objects may sit in groups: a layer's or a symbol's own members are
// at level 1, the members of a group there at level 2, and so on. Reading and
// writing a drawing descend one call per level.
inline constexpr int kMaxObjectNesting = 100;

// Fills `document`, which must be empty (no layers, symbols or formats).
// Raises DrawingFileError when the JSON does not describe a drawing.
void ReadDrawing(SimState& state, SimDocument& document, const nlohmann::ordered_json& json);

// The drawing as a JSON document; reading it back gives the same drawing.
nlohmann::ordered_json WriteDrawing(SimState& state, const SimDocument& document);

}  // namespace VWSim
