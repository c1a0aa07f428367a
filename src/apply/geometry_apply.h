#pragma once

// Position and rotation of a Lighting Device: the four canonical geometry
// keys, their number rules (angle normalisation, tolerant comparison, the
// text form reported to the service), and applying them to an object's
// placement with read-back.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/apply_result.h"
#include "host/fixture_payload.h"
#include "sdk/host.h"

namespace RGSync {

inline constexpr std::array<std::string_view, 4> kGeometryKeys{"x_coordinate", "y_coordinate", "z_coordinate",
                                                               "rotation"};

// Two coordinates are equal when they differ by less than this.
inline constexpr double kCoordinateTolerance = 5e-7;

// Degrees in [-180, 180), rounded to six decimals; non-finite input unchanged.
double NormalizeAngle(double degrees);
// True when the difference of two finite angles, modulo 360, rounds to zero at
// six decimals of a degree.
bool AnglesEqual(double a, double b);
bool CoordinatesEqual(double a, double b);
// Fixed notation, at most six decimals, no trailing zeros: 1250, 12.5, -90.
// Magnitudes below 5e-7 give "0"; non-finite values the empty text.
std::string FormatGeometryNumber(double value);
// The angle of the placement's local x axis from the drawing's x axis toward
// its y axis, in degrees (not normalised): +90 or -90 when the axis has no x
// component (magnitude at most 1e-13), by the sign of its y component.
double RotationAngleDegrees(const VWSdk::TransformMatrix& matrix);

inline constexpr const char* kGeometryUninterpretableMessage =
    "Rigbinder supplied a geometry value that Vectorworks could not interpret.";
inline constexpr const char* kGeometryNotRetainedMessage = "Vectorworks did not retain the requested object geometry.";
inline constexpr const char* kGeometryUpdateFailedMessage = "Vectorworks could not update the object geometry.";

enum class GeometryKeyState { Changed, Unchanged, Error };

struct GeometryKeyResult {
    GeometryKeyState state = GeometryKeyState::Unchanged;
    std::string message;                  // set for Error only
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
                          std::vector<FieldApplyResult>& field_results, std::vector<std::string>& failed_fields,
                          bool& changed, bool* all_current);

}  // namespace RGSync
