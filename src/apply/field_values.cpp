#include "apply/field_values.h"

#include <optional>

namespace RGSync {
namespace {

bool IsZeroLike(std::string_view text, bool positive_only) {
    return text.empty() || IsPlaceholderZeroValue(text, positive_only);
}

}  // namespace

bool ValuesEquivalent(const std::string& field_name, std::string_view current, std::string_view requested,
                      const FixturePayload& payload) {
    const std::string c = TrimSyncWhitespace(current);
    const std::string r = TrimSyncWhitespace(requested);
    if (c == r) return true;

    for (const PlaceholderZeroRow& row : PlaceholderZeroTable) {
        const auto mapped = payload.canonical_field_mapping.find(std::string(row.canonical_key));
        if (mapped == payload.canonical_field_mapping.end() || mapped->second != field_name) continue;

        const bool c_zero = IsZeroLike(c, row.positive_only);
        const bool r_zero = IsZeroLike(r, row.positive_only);
        if (c_zero && r_zero) return true;
        if (c_zero != r_zero) return false;
        if (row.positive_only) {
            // Two real channels, addresses or circuits are the same only as
            // the same number (12 and 12.0): 3.1 and 3.2 are two circuits.
            const std::optional<double> c_number = ParseFullyNumeric(c);
            const std::optional<double> r_number = ParseFullyNumeric(r);
            return c_number && r_number && *c_number == *r_number;
        }
        // A plain row with two non-zero values does not decide.
    }
    return false;
}

}  // namespace RGSync
