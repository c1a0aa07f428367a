/*
 * Resolves the field mapping into a plan once, then applies that plan to each device's texts. The
 * placement is written first, with zeros giving way to real values; placeholder zeros are then
 * blanked and numbers parsed from what results. MarkFieldsPlacementReplaces foretells which fields
 * WriteGeometryFields will overwrite whatever they hold, so the two must change together: a field
 * marked but not written would be missing from the payload.
 */
#include "host/vw2026/extraction_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "fields/field_text.h"
#include "fields/geometry_numbers.h"

namespace RGSync {

namespace {

// Place of the rotation in GeometryValues and plan.geometry_fields, which are walked with one
// shared index.
constexpr size_t kRotationIndex = 3;

std::string MappedField(const StringMap& field_mapping, std::string_view key) {
    auto it = field_mapping.find(std::string(key));
    return it != field_mapping.end() ? it->second : std::string{};
}

bool IsZeroCoordinate(double value) {
    return std::fabs(value) < kCoordinateTolerance;
}

// A zero coordinate may only fill a field that is blank or already reads as zero.
bool ZeroMayReplace(const StringMap& fields, const std::string& vw_field) {
    auto it = fields.find(vw_field);
    if (it == fields.end() || IsBlankSyncText(it->second)) return true;
    // A text of 0.00 gives way to a zero coordinate, while 2.5 or a word stays.
    const std::optional<double> current = ParseFullyNumeric(it->second);
    return current && IsZeroCoordinate(*current);
}

std::array<double, 4> GeometryValues(const VWSdk::TransformMatrix& placement);

}  // namespace

ExtractionPlan MakeExtractionPlan(const StringMap& field_mapping) {
    ExtractionPlan plan;
    std::unordered_set<std::string_view> seen;
    for (const auto& [key, vw_field] : field_mapping) {
        // The views in seen point into the mapping's own strings, which outlive the loop; the plan
        // gets copies.
        if (!vw_field.empty() && seen.insert(vw_field).second) plan.names_to_read.push_back(vw_field);
    }
    for (size_t index = 0; index < kGeometryKeys.size(); ++index) {
        plan.geometry_fields[index] = MappedField(field_mapping, kGeometryKeys[index]);
        const std::string& vw_field = plan.geometry_fields[index];
        if (vw_field.empty()) continue;
        bool named_before = false;
        // If x and y name the same field, y stays at kNotRead and x alone decides whether the
        // field is read.
        for (size_t earlier = 0; earlier < index; ++earlier) named_before |= plan.geometry_fields[earlier] == vw_field;
        if (named_before) continue;
        // The search succeeds, as each non-empty mapped name was put in the list above.
        const auto read = std::find(plan.names_to_read.begin(), plan.names_to_read.end(), vw_field);
        plan.geometry_read_index[index] = static_cast<size_t>(read - plan.names_to_read.begin());
    }
    for (const auto& row : PlaceholderZeroTable) {
        auto it = field_mapping.find(std::string(row.canonical_key));
        if (it != field_mapping.end()) plan.placeholder_fields.push_back({it->second, row.positive_only});
    }
    plan.channel_field = MappedField(field_mapping, "channel");
    plan.absolute_address_field = MappedField(field_mapping, "absolute_address");
    plan.address_field = MappedField(field_mapping, "address");
    return plan;
}

namespace {

std::array<double, 4> GeometryValues(const VWSdk::TransformMatrix& placement) {
    return {placement.offset.x, placement.offset.y, placement.offset.z,
            NormalizeAngle(RotationAngleDegrees(placement))};
}

}  // namespace

void MarkFieldsPlacementReplaces(const ExtractionPlan& plan, const VWSdk::TransformMatrix& placement,
                                 std::vector<char>& replaced) {
    const std::array<double, 4> values = GeometryValues(placement);
    for (size_t index = 0; index < values.size(); ++index) {
        const size_t read = plan.geometry_read_index[index];
        if (read == ExtractionPlan::kNotRead) continue;
        // The first key to write a field decides: a later one finds what
        // the first wrote, never what was read.
        const double value = values[index];
        // A zero coordinate is left unmarked because WriteGeometryFields needs the read text to
        // decide. Rotation has no such test, so an angle of 0 marks its field too.
        if (std::isfinite(value) && (index == kRotationIndex || !IsZeroCoordinate(value))) replaced[read] = 1;
    }
}

void WriteGeometryFields(const ExtractionPlan& plan, const VWSdk::TransformMatrix& placement,
                         StringMap& fields) {
    const std::array<double, 4> values = GeometryValues(placement);
    for (size_t index = 0; index < values.size(); ++index) {
        const double value = values[index];
        const std::string& vw_field = plan.geometry_fields[index];
        if (index == kRotationIndex && !std::isfinite(value)) continue;
        if (vw_field.empty()) continue;
        // Judged by the fields as they stand now, earlier keys included: with x at 5 and y at 0 on
        // one field, x writes 5 and y leaves it.
        if (index != kRotationIndex && IsZeroCoordinate(value) && !ZeroMayReplace(fields, vw_field)) continue;
        std::string text = FormatGeometryNumber(value);
        if (!text.empty()) fields[vw_field] = std::move(text);
    }
}

void BlankPlaceholderValues(const ExtractionPlan& plan, StringMap& fields) {
    for (const auto& row : plan.placeholder_fields) {
        auto it = fields.find(row.vw_field);
        if (it == fields.end() || it->second.empty()) continue;
        if (IsPlaceholderZeroValue(it->second, row.positive_only)) it->second.clear();
    }
}

std::optional<int32_t> ParseLeadingPositiveInt(std::string_view text) {
    const std::string trimmed = TrimSyncWhitespace(text);
    size_t position = 0;
    bool negative = false;
    if (position < trimmed.size() && (trimmed[position] == '+' || trimmed[position] == '-')) {
        negative = trimmed[position] == '-';
        ++position;
    }
    // One past the largest int32_t, 2147483648. A magnitude up to here can still take a digit,
    // reaching at most 21474836489, well within int64_t; beyond it further digits are passed over
    // and the value stays too large to be accepted.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    bool any_digit = false;
    for (; position < trimmed.size() && trimmed[position] >= '0' && trimmed[position] <= '9'; ++position) {
        any_digit = true;
        // Past the 32-bit range the exact value no longer matters.
        if (magnitude <= kLimit) magnitude = magnitude * 10 + (trimmed[position] - '0');
    }
    // So 12/5 gives 12 and +7 gives 7, while 0, -3 and a text without leading digits give nothing.
    if (!any_digit || negative || magnitude == 0 || magnitude > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(magnitude);
}

std::optional<int32_t> ReadPositiveIntField(const StringMap& fields, const std::string& vw_field) {
    if (vw_field.empty()) return std::nullopt;
    auto it = fields.find(vw_field);
    if (it == fields.end()) return std::nullopt;
    return ParseLeadingPositiveInt(it->second);
}

std::optional<int32_t> ReadMappedPositiveInt(const StringMap& field_mapping, const StringMap& fields,
                                             const std::string& key) {
    // An unmapped key becomes an empty name, which ReadPositiveIntField answers with nothing.
    return ReadPositiveIntField(fields, MappedField(field_mapping, key));
}

}  // namespace RGSync
