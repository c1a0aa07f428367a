#include "apply/field_values.h"

#include <optional>
#include <string>
#include <string_view>

namespace RGSync {
namespace {

bool IsZeroLike(std::string_view text, bool positive_only) {
    return text.empty() || IsPlaceholderZeroValue(text, positive_only);
}

// The whole number a decimal text names, as its digits (no leading zeros,
// "-" for a negative one): "12", "12.0", "012", "+12" and "1.2e1" all give
// "12". Nothing for a text that names a fraction or is not a decimal number.
// Decided on the digits, never on a double: past about 16 significant digits
// a conversion would round two different circuits into one.
std::optional<std::string> WholeNumberDigits(std::string_view text) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const auto take_digits = [&text, &at] {
        const size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return text.substr(from, at - from);
    };
    const std::string_view whole = take_digits();
    std::string_view fraction;
    if (at < text.size() && text[at] == '.') {
        ++at;
        fraction = take_digits();
    }
    if (whole.empty() && fraction.empty()) return std::nullopt;
    long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool exponent_negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent_negative = text[at++] == '-';
        const std::string_view exponent_digits = take_digits();
        // A channel, address or circuit never needs a long exponent; a text
        // with one is taken for no whole number (and so written).
        if (exponent_digits.empty() || exponent_digits.size() > 3) return std::nullopt;
        for (const char digit : exponent_digits) exponent = exponent * 10 + (digit - '0');
        if (exponent_negative) exponent = -exponent;
    }
    if (at != text.size()) return std::nullopt;

    std::string digits(whole);
    digits += fraction;
    const long point = static_cast<long>(whole.size()) + exponent;
    std::string integer;
    std::string_view rest = digits;
    if (point <= 0) {
        integer = "0";
    } else if (static_cast<size_t>(point) >= digits.size()) {
        integer = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
        rest = {};
    } else {
        integer = digits.substr(0, static_cast<size_t>(point));
        rest = std::string_view(digits).substr(static_cast<size_t>(point));
    }
    if (rest.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    const size_t first = integer.find_first_not_of('0');
    integer = first == std::string::npos ? "0" : integer.substr(first);
    if (negative && integer != "0") integer.insert(0, "-");
    return integer;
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
            const std::optional<std::string> c_whole = WholeNumberDigits(c);
            const std::optional<std::string> r_whole = WholeNumberDigits(r);
            return c_whole && r_whole && *c_whole == *r_whole;
        }
        // A plain row with two non-zero values does not decide.
    }
    return false;
}

}  // namespace RGSync
