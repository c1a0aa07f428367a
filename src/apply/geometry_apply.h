#pragma once

// Position and rotation of a Lighting Device: applying the four canonical
// geometry keys to an object's placement with read-back. Their number rules
// are in fields/geometry_numbers.h.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fields/geometry_numbers.h"
#include "host/apply_result.h"
#include "host/fixture_payload.h"
#include "sdk/host.h"

namespace RGSync {

inline constexpr const char* kGeometryUninterpretableMessage =
    "Rigbinder supplied a geometry value that Vectorworks could not interpret.";
inline constexpr const char* kGeometryNotRetainedMessage =
    "Vectorworks did not retain the requested object geometry.";
inline constexpr const char* kGeometryUpdateFailedMessage =
    "Vectorworks could not update the object geometry.";

// NotRetained: the value read back after the write is another one.
enum class GeometryKeyState { Changed, Unchanged, NotRetained, Error };

struct GeometryKeyResult {
    GeometryKeyState state = GeometryKeyState::Unchanged;
    std::string message;                  // set for NotRetained and Error only
    std::optional<std::string> observed;  // FormatGeometryNumber of the value read back
};

// One entry per geometry key that the payload's canonical_values holds.
using GeometryApplyResult = std::unordered_map<std::string, GeometryKeyResult>;

// True when some geometry key maps to this Vectorworks field and the payload
// requests that key: the field is then written and verified as geometry, not
// as an ordinary field.
bool IsGeometryCarriedField(const FixturePayload& payload, const std::string& field);

// Moves and turns the object to the requested geometry (when writing is
// enabled and something differs), reads the placement back and compares with
// the coordinate tolerance and AnglesEqual. Never throws.
GeometryApplyResult ApplyFixtureGeometry(VWSdk::IHost& host, VWSdk::ObjectHandle object,
                                         const FixturePayload& payload, bool write_enabled);

// Turns the geometry outcome into entries of the mapped Vectorworks fields,
// replacing an entry the field already has, and updates the failed field
// names and the flags. Keys are merged in kGeometryKeys order.
void MergeGeometryResults(const FixturePayload& payload, const GeometryApplyResult& geometry,
                          std::vector<FieldApplyResult>& field_results,
                          std::vector<std::string>& failed_fields, bool& changed, bool* all_current);

}  // namespace RGSync
