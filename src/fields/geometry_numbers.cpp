/*
 * Normalises and compares angles, compares coordinates, prints numbers and derives an angle from a
 * transform. AnglesEqual works through AngleTurn and NormalizeAngle, so the rounding in the last
 * one sets how close two angles must be to count as equal.
 */
#include "fields/geometry_numbers.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace RGSync {

double NormalizeAngle(double degrees) {
    if (!std::isfinite(degrees)) return degrees;
    double x = std::fmod(degrees, 360.0);
    // Rounding comes before the range correction, so that 179.9999999 becomes 180 and then wraps
    // to -180. The remainder lies within 360 of zero, so one correction is enough: 270 gives -90.
    x = std::round(x * 1'000'000.0) / 1'000'000.0;
    if (x >= 180.0) x -= 360.0;
    if (x < -180.0) x += 360.0;
    if (x == 0.0) x = 0.0;  // no negative zero
    return x;
}

double AngleTurn(double from, double to) {
    // fmod is exact, so the two remainders keep every digit of each angle.
    return NormalizeAngle(std::fmod(to, 360.0) - std::fmod(from, 360.0));
}

bool AnglesEqual(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return AngleTurn(b, a) == 0.0;
}

bool CoordinatesEqual(double a, double b) {
    return std::fabs(a - b) < kCoordinateTolerance;
}

std::string FormatGeometryNumber(double value) {
    if (!std::isfinite(value)) return {};
    if (std::fabs(value) < kCoordinateTolerance) value = 0.0;
    // Enough room for the largest double in fixed notation with 6 decimals.
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc{}) return {};
    std::string text(buffer, end);
    while (text.size() >= 2 && text.back() == '0') text.pop_back();
    // The zero stripping stops at the point, which protects the whole part: 1250.000000 arrives
    // here as "1250." and ends as "1250".
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

double RotationAngleDegrees(const VWSdk::TransformMatrix& matrix) {
    const double x = matrix.x_axis.x;
    const double y = matrix.x_axis.y;
    if (std::fabs(x) <= 1e-13) return y > 0.0 ? 90.0 : -90.0;
    return std::atan2(y, x) * 180.0 / std::numbers::pi;
}

}  // namespace RGSync
