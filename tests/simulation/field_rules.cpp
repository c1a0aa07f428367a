#include "field_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace RGSyncSim {

const std::vector<std::string> kEditedFields = {"Purpose", "Color", "Position", "Gobo 1"};
const std::vector<std::string> kGeometryFields = {"X Location", "Y Location", "Z Location", "Rotation"};
const std::vector<std::string> kGeometryShortNames = {"x", "y", "z", "rotation"};
const std::vector<std::string> kCheckedFields = {"Purpose",    "Color",      "Position",   "Gobo 1",    "Channel",
                                                 "X Location", "Y Location", "Z Location", "Rotation"};

bool IsGeometryField(const std::string& field) {
    return std::find(kGeometryFields.begin(), kGeometryFields.end(), field) != kGeometryFields.end();
}

bool IsCheckedField(const std::string& field) {
    return std::find(kCheckedFields.begin(), kCheckedFields.end(), field) != kCheckedFields.end();
}

std::string FormatNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

namespace {

// A channel as the drawing and the show keep it: placeholder zeros (empty,
// or a number whose integer part is at most 0) are one value, and so are two
// whole numbers of the same value (101, 101.0); any other two texts are two
// channels (101.1 and 101.10 are channels 1 and 10 of 101).
bool SameChannel(const std::string& a, const std::string& b) {
    if (a == b) return true;
    auto number = [](const std::string& text) -> std::optional<double> {
        if (text.empty()) return 0.0;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
        return value;
    };
    const std::optional<double> x = number(a);
    const std::optional<double> y = number(b);
    if (!x || !y) return false;
    if (std::trunc(*x) <= 0 && std::trunc(*y) <= 0) return true;
    return std::trunc(*x) == *x && *x == *y;
}

}  // namespace

// Texts exactly, channels by the channel's rule, coordinates within 1e-6 (an
// empty coordinate is 0, as the drawing reports none for 0), angles modulo
// 360 (each reduced first: the difference of a huge angle and a small one
// loses the small one).
bool SameValue(const std::string& field, const std::string& a, const std::string& b) {
    if (field == "Channel") return SameChannel(a, b);
    if (!IsGeometryField(field)) return a == b;
    const double x = a.empty() ? 0.0 : std::strtod(a.c_str(), nullptr);
    const double y = b.empty() ? 0.0 : std::strtod(b.c_str(), nullptr);
    if (field != "Rotation") return std::fabs(x - y) < 1e-6;
    const double turn = std::fabs(std::fmod(x, 360.0) - std::fmod(y, 360.0));
    return std::min(turn, 360.0 - turn) < 1e-6;
}

bool Blank(const std::string& field, const std::string& value) {
    if (value.empty()) return true;
    if (field.ends_with("Location") || field == "Rotation") {
        const double number = std::strtod(value.c_str(), nullptr);
        const double turn = std::fmod(std::fabs(number), 360.0);
        return field == "Rotation" ? std::min(turn, 360.0 - turn) < 1e-6 : std::fabs(number) < 1e-6;
    }
    return false;
}

}  // namespace RGSyncSim
