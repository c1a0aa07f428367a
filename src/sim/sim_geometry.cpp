/*
 * Carries points, directions and extents through placements made of three axis vectors and an
 * offset. Points pass through Apply and directions through ApplyToDirection; composing matrices
 * needs both, while transforming a cube needs only the first. All functions work on their
 * arguments alone, so they can be called in any order.
 */
#include "sim/sim_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VWSim {
namespace {

using VWSdk::BoundingCube;
using VWSdk::TransformMatrix;
using VWSdk::Vec3;

Vec3 Apply(const TransformMatrix& m, const Vec3& p) {
    return {m.offset.x + p.x * m.x_axis.x + p.y * m.y_axis.x + p.z * m.z_axis.x,
            m.offset.y + p.x * m.x_axis.y + p.y * m.y_axis.y + p.z * m.z_axis.y,
            m.offset.z + p.x * m.x_axis.z + p.y * m.y_axis.z + p.z * m.z_axis.z};
}

// Leaves out the offset: an axis may turn with the placement but must not shift with it.
Vec3 ApplyToDirection(const TransformMatrix& m, const Vec3& d) {
    return {d.x * m.x_axis.x + d.y * m.y_axis.x + d.z * m.z_axis.x,
            d.x * m.x_axis.y + d.y * m.y_axis.y + d.z * m.z_axis.y,
            d.x * m.x_axis.z + d.y * m.y_axis.z + d.z * m.z_axis.z};
}

// cos and sin of an angle in degrees, exact at multiples of 90.
void CosSin(double degrees, double& c, double& s) {
    // fmod keeps the sign of its input, so negative angles need the extra turn: -90 becomes 270,
    // and 450 becomes 90.
    double reduced = std::fmod(degrees, 360.0);
    if (reduced < 0) reduced += 360.0;
    if (reduced == 0.0) {
        c = 1.0, s = 0.0;
    } else if (reduced == 90.0) {
        c = 0.0, s = 1.0;
    } else if (reduced == 180.0) {
        c = -1.0, s = 0.0;
    } else if (reduced == 270.0) {
        c = 0.0, s = -1.0;
    } else {
        const double radians = degrees * std::numbers::pi / 180.0;
        c = std::cos(radians);
        s = std::sin(radians);
    }
}

}  // namespace

TransformMatrix PlacementMatrix(double x, double y, double z, double rotation_degrees) {
    double c = 1.0, s = 0.0;
    CosSin(rotation_degrees, c, s);
    TransformMatrix m;
    m.x_axis = {c, s, 0.0};
    // The y axis is the x axis turned a further quarter. At 90 degrees they are (-1, 0, 0) and (0,
    // 1, 0), so the point (2, 0, 0) lands at (0, 2, 0) before the offset.
    m.y_axis = {-s, c, 0.0};
    m.z_axis = {0.0, 0.0, 1.0};
    m.offset = {x, y, z};
    return m;
}

double RotationOfMatrix(const TransformMatrix& matrix) {
    // atan2 answers between -180 and 180 degrees, so a placement made with 270 reads back as -90.
    return std::atan2(matrix.x_axis.y, matrix.x_axis.x) * 180.0 / std::numbers::pi;
}

TransformMatrix ComposeMatrices(const TransformMatrix& outer, const TransformMatrix& inner) {
    TransformMatrix m;
    m.x_axis = ApplyToDirection(outer, inner.x_axis);
    m.y_axis = ApplyToDirection(outer, inner.y_axis);
    m.z_axis = ApplyToDirection(outer, inner.z_axis);
    // The inner offset is a point, so the outer offset counts too: (2, 0, 0) inside a placement at
    // (10, 0, 0) turned by 90 gives (10, 2, 0).
    m.offset = Apply(outer, inner.offset);
    return m;
}

BoundingCube TransformCube(const BoundingCube& cube, const TransformMatrix& matrix) {
    BoundingCube out;
    bool first = true;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks max or min on one axis: corner 5 is max x, min y,
        // max z. All eight are needed because a rotation can make any of them the extreme.
        const Vec3 p{(corner & 1) != 0 ? cube.max.x : cube.min.x, (corner & 2) != 0 ? cube.max.y : cube.min.y,
                     (corner & 4) != 0 ? cube.max.z : cube.min.z};
        const Vec3 q = Apply(matrix, p);
        if (first) {
            // The first corner seeds both bounds, so the initial values of the result never widen
            // it.
            out.min = q;
            out.max = q;
            first = false;
            continue;
        }
        out.min = {std::min(out.min.x, q.x), std::min(out.min.y, q.y), std::min(out.min.z, q.z)};
        out.max = {std::max(out.max.x, q.x), std::max(out.max.y, q.y), std::max(out.max.z, q.z)};
    }
    return out;
}

BoundingCube UniteCubes(const BoundingCube& a, const BoundingCube& b) {
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)},
            {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)}};
}

}  // namespace VWSim
