#pragma once

// The rules that turn the raw field texts of one Lighting Device into what
// extraction reports: the placement written into the mapped geometry fields,
// placeholder zeros blanked, and the channel and address numbers. Pure
// functions over the payload's fields; the mapping is resolved once per
// extraction into an ExtractionPlan.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fixture_payload.h"
#include "sdk/host_types.h"

namespace RGSync {

struct PlaceholderField {
    std::string vw_field;
    bool positive_only = false;
};

// The field mapping (canonical key to Vectorworks field name) resolved for
// one extraction.
struct ExtractionPlan {
    // Distinct non-empty Vectorworks field names among the mapping's values,
    // first occurrence kept, in the mapping's iteration order.
    std::vector<std::string> names_to_read;
    // The field of x_coordinate, y_coordinate, z_coordinate and rotation;
    // empty when the key is unmapped or mapped to an empty name.
    std::array<std::string, 4> geometry_fields;
    // For each geometry key, the index in names_to_read of its field when it
    // is the first of the four keys to name that field; else kNotRead.
    std::array<size_t, 4> geometry_read_index{kNotRead, kNotRead, kNotRead, kNotRead};
    static constexpr size_t kNotRead = static_cast<size_t>(-1);
    // The mapped rows of the placeholder-zero table, in table order.
    std::vector<PlaceholderField> placeholder_fields;
    std::string channel_field;
    std::string absolute_address_field;
    std::string address_field;
};

ExtractionPlan MakeExtractionPlan(const StringMap& field_mapping);

// Writes the placement's x, y, z and rotation (NormalizeAngle) into their
// mapped fields as FormatGeometryNumber texts. A coordinate at zero (below
// 5e-7) never replaces a value already read that is non-numeric or non-zero;
// a non-finite rotation is not written.
void WriteGeometryFields(const ExtractionPlan& plan, const VWSdk::TransformMatrix& placement,
                         StringMap& fields);

// Marks (sets to 1) in `replaced`, one entry per name to read, the fields
// that WriteGeometryFields writes from this placement whatever they held:
// a finite non-zero coordinate, a finite rotation. Reading them would be
// work for nothing.
void MarkFieldsPlacementReplaces(const ExtractionPlan& plan, const VWSdk::TransformMatrix& placement,
                                 std::vector<char>& replaced);

// Blanks (sets to the empty text, keeping the entry) every mapped
// placeholder-table field whose fully numeric text is a placeholder zero:
// integer part at most 0 for channels, addresses and circuits, exactly 0 for
// the others.
void BlankPlaceholderValues(const ExtractionPlan& plan, StringMap& fields);

// The number at the start of the trimmed text (base 10, leading white space
// and a sign allowed, trailing text ignored) when it fits 32 bits and is
// greater than 0.
std::optional<int32_t> ParseLeadingPositiveInt(std::string_view text);

// ParseLeadingPositiveInt of fields[vw_field]; nothing when `vw_field` is
// empty or absent from the fields.
std::optional<int32_t> ReadPositiveIntField(const StringMap& fields, const std::string& vw_field);

// ReadPositiveIntField of the field that the mapping gives for `key`.
std::optional<int32_t> ReadMappedPositiveInt(const StringMap& field_mapping, const StringMap& fields,
                                             const std::string& key);

}  // namespace RGSync
