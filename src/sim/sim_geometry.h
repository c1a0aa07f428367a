#pragma once

// Placement arithmetic of the simulation: matrices from and to a rotation
// about the vertical axis, and extents carried through a placement.

#include "sdk/host_types.h"

namespace VWSim {

// A placement at (x, y, z) turned by `rotation_degrees` about the vertical
// axis. Multiples of 90 degrees give exact axes.
VWSdk::TransformMatrix PlacementMatrix(double x, double y, double z, double rotation_degrees);

// The angle of the matrix's x axis in the drawing plane, in degrees.
double RotationOfMatrix(const VWSdk::TransformMatrix& matrix);

// The first placement applied after the second (outer after inner).
VWSdk::TransformMatrix ComposeMatrices(const VWSdk::TransformMatrix& outer, const VWSdk::TransformMatrix& inner);

// The axis-aligned extents of `cube` after placing it with `matrix`.
VWSdk::BoundingCube TransformCube(const VWSdk::BoundingCube& cube, const VWSdk::TransformMatrix& matrix);

// The smallest cube holding both.
VWSdk::BoundingCube UniteCubes(const VWSdk::BoundingCube& a, const VWSdk::BoundingCube& b);

}  // namespace VWSim
