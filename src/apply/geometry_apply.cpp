/*
 * Edits one copy of an object's placement matrix toward the requested x, y, z and angle, writes it
 * back at most once, and judges every requested key by a second reading rather than by the write
 * itself. The outcome travels only in the returned map. The merge step then folds that map into
 * the report of ordinary fields, so it needs those entries in place first: it looks for an
 * existing entry to replace and reads its status before doing so.
 */
#include "apply/geometry_apply.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "apply/field_values.h"

namespace RGSync {
namespace {

// Indexes into the geometry keys double as component numbers: 0, 1 and 2 are x, y and z, and 3 is
// the angle. Reordering kGeometryKeys without changing this and the switches below would write
// values to the wrong axis.
constexpr size_t kRotationIndex = 3;

double Component(const VWSdk::Vec3& v, size_t key_index) {
    switch (key_index) {
        case 0: return v.x;
        case 1: return v.y;
        default: return v.z;
    }
}

void SetComponent(VWSdk::Vec3& v, size_t key_index, double value) {
    switch (key_index) {
        case 0: v.x = value; break;
        case 1: v.y = value; break;
        default: v.z = value; break;
    }
}

// Plane rotation that leaves z alone. For a quarter turn, cosine 0 and sine 1, the vector (1, 0,
// 0) becomes (0, 1, 0), so positive angles run counterclockwise.
VWSdk::Vec3 RotatedAboutVertical(const VWSdk::Vec3& v, double cosine, double sine) {
    return {v.x * cosine - v.y * sine, v.x * sine + v.y * cosine, v.z};
}

// Turns the placement about the vertical axis through its insertion point.
void RotateAboutInsertionPoint(VWSdk::TransformMatrix& matrix, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    const VWSdk::Vec3 offset = matrix.offset;
    matrix.x_axis = RotatedAboutVertical(matrix.x_axis, cosine, sine);
    matrix.y_axis = RotatedAboutVertical(matrix.y_axis, cosine, sine);
    matrix.z_axis = RotatedAboutVertical(matrix.z_axis, cosine, sine);
    // Only the axes turn. Turning the offset as well would swing the object around the drawing's
    // origin instead of around its own insertion point.
    matrix.offset = offset;
}

void RemoveAll(std::vector<std::string>& names, const std::string& name) { std::erase(names, name); }

void AppendOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

// Only the presence of the canonical value counts, not whether it parses: a field with an
// uninterpretable number is still geometry, and its error is reported from there.
bool IsGeometryCarriedField(const FixturePayload& payload, const std::string& field) {
    for (std::string_view key : kGeometryKeys) {
        const std::string key_text(key);
        const auto mapped = payload.canonical_field_mapping.find(key_text);
        if (mapped != payload.canonical_field_mapping.end() && mapped->second == field &&
            payload.canonical_values.contains(key_text)) {
            return true;
        }
    }
    return false;
}

GeometryApplyResult ApplyFixtureGeometry(VWSdk::IHost& host, VWSdk::ObjectHandle object,
                                         const FixturePayload& payload, bool write_enabled) {
    GeometryApplyResult result;
    if (!object) return result;

    // An empty slot means the key was absent or unreadable, which keeps it apart from a genuine
    // request for 0.
    std::array<std::optional<double>, kGeometryKeys.size()> requests;
    bool any_request = false;
    for (size_t i = 0; i < kGeometryKeys.size(); ++i) {
        const auto found = payload.canonical_values.find(std::string(kGeometryKeys[i]));
        if (found == payload.canonical_values.end()) continue;
        // Blank text is a request for zero, not a missing key: a blank x moves the object to x =
        // 0.
        if (IsBlankSyncText(found->second)) {
            requests[i] = 0.0;
        } else if (const std::optional<double> number = ParseFullyNumeric(found->second)) {
            requests[i] = *number;
        } else {
            // The slot stays empty, so the later loops pass over this key and its error survives
            // while the other keys are still applied.
            result[std::string(kGeometryKeys[i])] = {GeometryKeyState::Error, kGeometryUninterpretableMessage, {}};
            continue;
        }
        any_request = true;
    }
    if (!any_request) return result;

    try {
        VWSdk::IObjectService& objects = host.Objects();
        VWSdk::TransformMatrix matrix = objects.GetEntityMatrix(object);
        VWSdk::Vec3 position = matrix.offset;
        bool any_changed = false;
        // Records a provisional state from the comparison before the write; the read-back below
        // may still replace it with NotRetained.
        auto record = [&](size_t i, bool unchanged) {
            result[std::string(kGeometryKeys[i])] = {unchanged ? GeometryKeyState::Unchanged : GeometryKeyState::Changed,
                                                     {}, {}};
            any_changed = any_changed || !unchanged;
        };

        for (size_t i = 0; i < kRotationIndex; ++i) {
            if (!requests[i]) continue;
            // The comparison must come before the assignment, which overwrites the current
            // component. A value within tolerance does not cause a write by itself, but goes along
            // when another key does.
            record(i, CoordinatesEqual(Component(position, i), *requests[i]));
            SetComponent(position, i, *requests[i]);
        }

        if (requests[kRotationIndex]) {
            const double current = RotationAngleDegrees(matrix);
            const bool unchanged = AnglesEqual(current, *requests[kRotationIndex]);
            // The matrix is turned by the difference between the two angles instead of being
            // rebuilt from the requested one, so any tilt already in its axes is kept.
            if (!unchanged) RotateAboutInsertionPoint(matrix, AngleTurn(current, *requests[kRotationIndex]));
            record(kRotationIndex, unchanged);
        }
        // Set after the rotation, which puts the old offset back into the matrix.
        matrix.offset = position;

        // With writing disabled, a differing key is still marked Changed at this point; the
        // read-back then finds the old value and makes it NotRetained.
        if (write_enabled && any_changed) objects.SetEntityMatrix(object, matrix);

        // Read even when nothing was written, so that unchanged keys also report an observed
        // value.
        const VWSdk::TransformMatrix observed = objects.GetEntityMatrix(object);
        for (size_t i = 0; i < kGeometryKeys.size(); ++i) {
            if (!requests[i]) continue;
            GeometryKeyResult& key_result = result[std::string(kGeometryKeys[i])];
            bool retained = false;
            if (i == kRotationIndex) {
                const double angle = RotationAngleDegrees(observed);
                key_result.observed = FormatGeometryNumber(NormalizeAngle(angle));
                retained = AnglesEqual(angle, *requests[i]);
            } else {
                const double value = Component(observed.offset, i);
                key_result.observed = FormatGeometryNumber(value);
                retained = CoordinatesEqual(value, *requests[i]);
            }
            if (!retained) {
                key_result.state = GeometryKeyState::NotRetained;
                key_result.message = kGeometryNotRetainedMessage;
            }
        }
    } catch (...) {
        // A throw can come from the read-back too, when the object may already have moved, so no
        // requested key may keep its provisional state. Keys that failed to parse keep their own
        // message.
        for (size_t i = 0; i < kGeometryKeys.size(); ++i) {
            if (requests[i]) result[std::string(kGeometryKeys[i])] = {GeometryKeyState::Error, kGeometryUpdateFailedMessage, {}};
        }
    }
    return result;
}

void MergeGeometryResults(const FixturePayload& payload, const GeometryApplyResult& geometry,
                          std::vector<FieldApplyResult>& field_results, std::vector<std::string>& failed_fields,
                          bool& changed, bool* all_current) {
    for (std::string_view key : kGeometryKeys) {
        const auto found = geometry.find(std::string(key));
        if (found == geometry.end()) continue;
        const GeometryKeyResult& key_result = found->second;

        const auto mapped = payload.canonical_field_mapping.find(std::string(key));
        // Without a mapped field there is no entry to report under, so the outcome is dropped and
        // the flags stay as they are.
        if (mapped == payload.canonical_field_mapping.end() || mapped->second.empty()) continue;
        const std::string& field = mapped->second;

        FieldApplyResult entry;
        entry.vw_field = field;
        if (const auto requested = payload.values.find(field); requested != payload.values.end()) {
            entry.value = requested->second;
        }
        if (key_result.observed) {
            entry.observed_value = *key_result.observed;
            entry.has_observed_value = true;
        }

        const auto existing = std::find_if(field_results.begin(), field_results.end(),
                                           [&](const FieldApplyResult& r) { return r.vw_field == field; });
        const bool existing_applied = existing != field_results.end() && existing->status == FieldStatus::Applied;

        switch (key_result.state) {
            case GeometryKeyState::Changed:
                entry.status = FieldStatus::Applied;
                changed = true;
                RemoveAll(failed_fields, field);
                if (all_current != nullptr) *all_current = false;
                break;
            case GeometryKeyState::Unchanged:
                // An earlier write to the same field must stay visible: if x was Changed and y,
                // mapped to the same field, is Unchanged, the entry remains Applied.
                entry.status = existing_applied ? FieldStatus::Applied : FieldStatus::AlreadyCurrent;
                // The geometry reading overrides an ordinary failure recorded for this field.
                RemoveAll(failed_fields, field);
                break;
            case GeometryKeyState::NotRetained:
            case GeometryKeyState::Error:
                entry.status = key_result.state == GeometryKeyState::NotRetained ? FieldStatus::GeometryNotRetained
                                                                                 : FieldStatus::Error;
                entry.message = key_result.message;
                AppendOnce(failed_fields, field);
                if (all_current != nullptr) *all_current = false;
                break;
        }

        // Replacing in place keeps one entry per field and the order of the report.
        if (existing != field_results.end()) {
            *existing = std::move(entry);
        } else {
            field_results.push_back(std::move(entry));
        }
    }
}

}  // namespace RGSync
