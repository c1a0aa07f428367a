#include "apply/field_values.h"

#include <cmath>
#include <optional>

namespace RGSync {
namespace {

bool IsZeroLike(std::string_view text, bool positive_only) {
    return text.empty() || IsPlaceholderZeroValue(text, positive_only);
}

bool IsWholeNumber(double number) {
    return std::trunc(number) == number;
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
            // the same whole number (12, 12.0, 012). Past the point the digits
            // name a circuit of a panel or an address of a universe, not a
            // fraction: 3.1 and 3.10 are circuits 1 and 10 of panel 3, so two
            // such texts that differ are two values.
            const std::optional<double> c_number = ParseFullyNumeric(c);
            const std::optional<double> r_number = ParseFullyNumeric(r);
            return c_number && r_number && IsWholeNumber(*c_number) && *c_number == *r_number;
        }
        // A plain row with two non-zero values does not decide.
    }
    return false;
}

}  // namespace RGSync
