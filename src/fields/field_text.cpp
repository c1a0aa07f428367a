/*
 * Trims text and decides whether the whole of it is a number. The copying and view trims share
 * TrimSetView and differ in their character set, while the in-place trim edits the caller's
 * string. ParseFullyNumeric removes whitespace, sign and hexadecimal prefix itself before
 * std::from_chars runs, and IsPlaceholderZeroValue builds on its result.
 */
#include "fields/field_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace RGSync {
namespace {

constexpr std::string_view kSyncWhitespace = " \t\r\n";
constexpr std::string_view kSpacesAndTabs = " \t";
// What the standard conversion skips before a number and accepts after it.
constexpr std::string_view kNumberWhitespace = " \t\n\v\f\r";

// The result points into the caller's characters and must not outlive them. For " a b " first is 1
// and last is 3, which gives the three characters "a b".
std::string_view TrimSetView(std::string_view text, std::string_view set) {
    const size_t first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::string TrimSet(std::string_view text, std::string_view set) {
    return std::string(TrimSetView(text, set));
}

bool StartsWithHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

std::string TrimSyncWhitespace(std::string_view text) {
    return TrimSet(text, kSyncWhitespace);
}

std::string_view TrimSyncWhitespaceView(std::string_view text) {
    return TrimSetView(text, kSyncWhitespace);
}

void TrimSyncWhitespaceInPlace(std::string& text) {
    const size_t last = text.find_last_not_of(kSyncWhitespace);
    if (last == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(last + 1);
    // This search cannot fail, because the one above already found a character to keep.
    text.erase(0, text.find_first_not_of(kSyncWhitespace));
}

std::string TrimSpacesAndTabs(std::string_view text) {
    return TrimSet(text, kSpacesAndTabs);
}

bool IsBlankSyncText(std::string_view text) {
    return text.find_first_not_of(kSyncWhitespace) == std::string_view::npos;
}

std::optional<double> ParseFullyNumeric(std::string_view text) {
    size_t pos = text.find_first_not_of(kNumberWhitespace);
    if (pos == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(pos);

    bool negative = false;
    // std::from_chars takes no leading plus, so the sign is consumed here. A second sign has to be
    // refused: "--5" would otherwise parse as -5 and be negated to 5.
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
    }
    std::chars_format format = std::chars_format::general;
    if (StartsWithHexPrefix(rest)) {
        // "0x" with no hexadecimal digits after it: the conversion takes "0"
        // alone and leaves "x..." behind, which is never fully numeric.
        rest.remove_prefix(2);
        // The hex format expects digits without the prefix, so "0x1A" is converted from "1A" and
        // gives 26.
        format = std::chars_format::hex;
        if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
    }

    double value = 0.0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, format);
    if (error != std::errc{}) return std::nullopt;
    // The conversion also accepts texts such as "inf" and "nan" without an error, so they are
    // rejected here.
    if (!std::isfinite(value)) return std::nullopt;
    const std::string_view tail(end, static_cast<size_t>(rest.data() + rest.size() - end));
    if (tail.find_first_not_of(kNumberWhitespace) != std::string_view::npos) return std::nullopt;
    return negative ? -value : value;
}

bool IsPlaceholderZeroValue(std::string_view text, bool positive_only) {
    const std::optional<double> number = ParseFullyNumeric(text);
    if (!number) return false;
    // With positive_only, "0.7" truncates to 0 and "-3" lies below it, so both count as unset.
    // Without it both are real values, and only zero itself matches, "-0" included.
    return positive_only ? std::trunc(*number) <= 0.0 : *number == 0.0;
}

}  // namespace RGSync
