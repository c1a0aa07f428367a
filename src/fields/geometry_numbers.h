#pragma once

// The number rules of a Lighting Device's position and rotation that reading
// and applying geometry share: the four canonical geometry keys, angle
// normalisation, tolerant comparison, the text form reported to the service
// and the angle of a placement.

#include <array>
#include <string>
#include <string_view>

#include "sdk/host_types.h"

namespace RGSync {

inline constexpr std::array<std::string_view, 4> kGeometryKeys{"x_coordinate", "y_coordinate", "z_coordinate",
                                                               "rotation"};

// Two coordinates are equal when they differ by less than this.
inline constexpr double kCoordinateTolerance = 5e-7;

// Degrees in [-180, 180), rounded to six decimals; non-finite input unchanged.
double NormalizeAngle(double degrees);
// The turn from angle `from` to angle `to`, in [-180, 180) at six decimals.
// Each angle is taken modulo 360 before the two are subtracted, so that a huge
// angle (1e20) does not swallow the other one. Non-finite when either is.
double AngleTurn(double from, double to);
// True when the turn between two finite angles is zero (AngleTurn).
bool AnglesEqual(double a, double b);
bool CoordinatesEqual(double a, double b);
// Fixed notation, at most six decimals, no trailing zeros: 1250, 12.5, -90.
// Magnitudes below 5e-7 give "0"; non-finite values the empty text.
std::string FormatGeometryNumber(double value);
// The angle of the placement's local x axis from the drawing's x axis toward
// its y axis, in degrees (not normalised): +90 or -90 when the axis has no x
// component (magnitude at most 1e-13), by the sign of its y component.
double RotationAngleDegrees(const VWSdk::TransformMatrix& matrix);

}  // namespace RGSync
