/*
 * Pins down the number rules that geometry comparison and reporting rest on: wrapping angles,
 * comparing angles and coordinates, finding the turn between two angles, formatting and reading a
 * rotation from a matrix. The cases sit at the edges, such as half turns, rounding at the sixth
 * decimal, negative zero, huge angles and non-finite input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "apply/geometry_apply.h"

namespace RGSync {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NormalizeAngle, MapsIntoHalfOpenRangeAtSixDecimals) {
    struct Case {
        double in;
        double out;
    };
    // The range includes -180 but not 180. Rounding can reach its end, so the result must still
    // wrap: 179.9999996 rounds to 180 and gives -180, and 359.9999999 rounds to 360 and gives 0.
    const Case cases[] = {{0, 0},         {180, -180},      {-180, -180},       {270, -90},
                          {-190, 170},    {370, 10},        {720, 0},           {-0.0, 0},
                          {359.9999999, 0}, {10.12345649, 10.123456}, {-540, -180}, {179.9999996, -180}};
    for (const Case& c : cases) {
        const double got = NormalizeAngle(c.in);
        EXPECT_DOUBLE_EQ(got, c.out) << c.in;
        // Negative zero compares equal to zero, so the check above cannot see it; the sign bit has
        // to be tested separately.
        EXPECT_FALSE(std::signbit(got) && got == 0.0) << c.in;
    }
    EXPECT_TRUE(std::isnan(NormalizeAngle(std::nan(""))));
    EXPECT_EQ(NormalizeAngle(kInf), kInf);
}

TEST(AnglesEqual, ComparesModulo360AtSixDecimals) {
    EXPECT_TRUE(AnglesEqual(179.9999996, -180));
    EXPECT_TRUE(AnglesEqual(10, 370));
    EXPECT_TRUE(AnglesEqual(-90, 270));
    EXPECT_FALSE(AnglesEqual(10, 10.000001));
    // Infinity equals itself under ==, so this needs non-finite angles to be ruled out explicitly.
    EXPECT_FALSE(AnglesEqual(kInf, kInf));
    EXPECT_FALSE(AnglesEqual(0, std::nan("")));
    // Each angle is taken modulo 360 before the two are compared, so that a
    // huge one does not swallow the other: 1e20 is 280 after whole turns.
    EXPECT_TRUE(AnglesEqual(-80, 1e20));
    EXPECT_TRUE(AnglesEqual(1e20, 280));
    EXPECT_FALSE(AnglesEqual(30, 1e20));
    EXPECT_FALSE(AnglesEqual(-50, 1e20));
    EXPECT_TRUE(AnglesEqual(80, -1e20));
    EXPECT_TRUE(AnglesEqual(1e300, std::fmod(1e300, 360.0) - 720));
}

TEST(AngleTurn, ShortestTurnOfAnglesTakenModulo360) {
    struct Case {
        double from;
        double to;
        double turn;
    };
    // The turn is the wrapped difference of the reduced angles. From 30 to 1e20 it is 280 - 30 =
    // 250, hence -110; from 170 to -170 it is -340, hence 20. An exact half turn comes out as
    // -180.
    const Case cases[] = {{0, -190, 170}, {10, 370, 0}, {30, 1e20, -110}, {1e20, 30, 110},
                          {-1e20, 1e20, -160}, {170, -170, 20}, {0, 180, -180}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(AngleTurn(c.from, c.to), c.turn) << c.from << " -> " << c.to;
    EXPECT_TRUE(std::isnan(AngleTurn(0, kInf)));
}

TEST(CoordinatesEqual, ToleranceIsBelowFiveTenMillionths) {
    // Differences of 2e-7 and 4e-7 pass, while 1e-6 must not.
    EXPECT_TRUE(CoordinatesEqual(100, 100.0000002));
    EXPECT_TRUE(CoordinatesEqual(-3, -3.0000004));
    EXPECT_FALSE(CoordinatesEqual(100, 100.000001));
}

TEST(FormatGeometryNumber, FixedSixDecimalsWithoutTrailingZeros) {
    struct Case {
        double in;
        const char* out;
    };
    // Tiny negatives round to zero and must lose their sign, or "-0" would appear. Non-finite
    // numbers give empty text.
    const Case cases[] = {{1250, "1250"}, {12.5, "12.5"},     {0.0000004, "0"}, {-90, "-90"},
                          {-0.0, "0"},    {-0.0000004, "0"},  {0.1234567, "0.123457"},
                          {100, "100"},   {-12.05, "-12.05"}, {1e6, "1000000"}};
    for (const Case& c : cases) EXPECT_EQ(FormatGeometryNumber(c.in), c.out) << c.in;
    EXPECT_EQ(FormatGeometryNumber(kInf), "");
    EXPECT_EQ(FormatGeometryNumber(std::nan("")), "");
}

TEST(RotationAngleDegrees, AngleOfTheLocalXAxis) {
    VWSdk::TransformMatrix m;
    EXPECT_DOUBLE_EQ(RotationAngleDegrees(m), 0.0);
    m.x_axis = {0.0, 1.0, 0.0};
    EXPECT_DOUBLE_EQ(RotationAngleDegrees(m), 90.0);
    // A plain arctangent would be about 6e-13 degrees off here, more than EXPECT_DOUBLE_EQ allows
    // at 90, so the tiny x component must not reach the result.
    m.x_axis = {1e-14, -1.0, 0.0};
    EXPECT_DOUBLE_EQ(RotationAngleDegrees(m), -90.0);
    m.x_axis = {-1.0, 0.0, 0.0};
    // The result is not normalized: a half turn is 180 here, where NormalizeAngle would give -180.
    EXPECT_DOUBLE_EQ(RotationAngleDegrees(m), 180.0);
    m.x_axis = {0.0, -1.0, 0.0};
    EXPECT_DOUBLE_EQ(NormalizeAngle(RotationAngleDegrees(m) + 0.0), -90.0);
}

}  // namespace
}  // namespace RGSync
