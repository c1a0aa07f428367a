/*
 * Turns a fixture state table into tab-separated lines and back, and builds single states and
 * compares them with payloads. Writing sums the size estimates, reserves once and appends line by
 * line; the shard writer calls the same two line functions, so both stored forms share one line
 * format. Reading cuts each line into seven columns, converts the numbers, undoes the hexadecimal
 * form where the line is marked, and fills in missing fields from the numbers. No state outlives a
 * call.
 */
#include "state/fixture_states.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "state/connection_blob.h"
#include "state/text_lines.h"

namespace RGSync {

using TextLines::kHexMarker;
using TextLines::NeedsEncoding;
using TextLines::TakeColumn;

namespace {

// A fixed set of characters, so the result depends neither on the locale nor on the sign of char.
bool IsLeadingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A stored channel or address: base 10, leading white space and a sign
// allowed, text after the digits ignored. Reads a column of any length in one
// pass; stops counting once the value is out of range.
int32_t ParseStoredInteger(std::string_view column) {
    size_t i = 0;
    while (i < column.size() && IsLeadingSpace(column[i])) ++i;
    bool negative = false;
    if (i < column.size() && (column[i] == '+' || column[i] == '-')) {
        negative = column[i] == '-';
        ++i;
    }
    // 2147483648, the magnitude of the smallest 32-bit integer and one more than that of the
    // largest.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    bool has_digits = false;
    bool overflow = false;
    for (; i < column.size() && column[i] >= '0' && column[i] <= '9'; ++i) {
        has_digits = true;
        // Counting stops at the first value above kLimit, so magnitude never exceeds 21474836489
        // and cannot overflow 64 bits, however many digits follow.
        if (!overflow) {
            magnitude = magnitude * 10 + (column[i] - '0');
            overflow = magnitude > kLimit;
        }
    }
    // Reached for a column such as "-", "abc" or "- 5" (no space may follow the sign), while
    // "12ab" gives 12.
    if (!has_digits) throw std::invalid_argument("stored fixture state number has no digits");
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" throws.
    if (overflow || magnitude > (negative ? kLimit : kLimit - 1)) {
        throw std::out_of_range("stored fixture state number is outside the 32-bit range");
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void AppendDecimal(std::string& text, int32_t number) {
    // The longest value, "-2147483648", takes 11 characters, so to_chars cannot run out of room
    // and its error code needs no check.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, result.ptr);
}

// Hexadecimal digits never contain ";", "=", a tab or a line feed, so keys and values cannot break
// the separators. A channel of "12" becomes 6368616E6E656C=3132.
void AppendEncodedFields(std::string& text, const StringMap& fields) {
    bool first = true;
    for (const auto& [key, value] : fields) {
        if (key.empty()) continue;
        // Depends on what was written, not on the position in the map, so a skipped empty key
        // leaves no stray separator.
        if (!first) text.push_back(';');
        first = false;
        text.append(HexEncodeUpper(key)).append("=").append(HexEncodeUpper(value));
    }
}

// An item without "=" or whose key is empty or does not decode is passed over, and the items after
// it are still read. A repeated key keeps its last value.
StringMap DecodeFields(std::string_view column) {
    StringMap fields;
    while (!column.empty()) {
        const std::string_view item = TakeColumn(column, ';');
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos) continue;
        std::optional<std::string> key = TryHexDecode(item.substr(0, equals));
        if (!key || key->empty()) continue;
        fields.insert_or_assign(std::move(*key), HexDecode(item.substr(equals + 1)));
    }
    return fields;
}

void AppendTextColumn(std::string& text, const std::string& value, bool encoded) {
    if (encoded) {
        text.append(HexEncodeUpper(value));
    } else {
        text.append(value);
    }
    text.push_back('\t');
}

std::string ToDecimalText(int32_t number) {
    std::string text;
    AppendDecimal(text, number);
    return text;
}

}  // namespace

// The 40 covers five tabs, the line feed and two numbers of up to 11 characters (28 in all). Each
// field doubles in hexadecimal and adds "=" and ";". A low estimate costs only a reallocation.
size_t EstimateFixtureStateLineSize(const std::string& uuid, const FixtureState& state) {
    // Plain text columns; the rare encoded line may grow the buffer once.
    size_t estimate = uuid.size() + state.updated_at.size() + state.field_hash.size() + 40;
    for (const auto& [key, value] : state.fields) estimate += 2 * (key.size() + value.size()) + 2;
    return estimate;
}

void AppendFixtureStateLine(std::string& text, const std::string& uuid, const FixtureState& state) {
    // One decision for all three text columns, because the single marker at the end of the line
    // cannot tell a reader which of them were encoded.
    const bool encoded =
        NeedsEncoding(uuid) || NeedsEncoding(state.updated_at) || NeedsEncoding(state.field_hash);
    AppendTextColumn(text, uuid, encoded);
    // An absent number leaves its column empty, which keeps it distinct from a stored 0.
    if (state.channel) AppendDecimal(text, *state.channel);
    text.push_back('\t');
    if (state.absolute_address) AppendDecimal(text, *state.absolute_address);
    text.push_back('\t');
    AppendTextColumn(text, state.updated_at, encoded);
    AppendTextColumn(text, state.field_hash, encoded);
    AppendEncodedFields(text, state.fields);
    // The fields column ends without a tab, so this one is needed to make the marker the seventh
    // column.
    if (encoded) text.append("\t").append(kHexMarker);
    text.push_back('\n');
}

std::string FormatFixtureStates(const FixtureStateTable& states) {
    size_t estimate = 0;
    for (const auto& [uuid, state] : states) estimate += EstimateFixtureStateLineSize(uuid, state);
    std::string text;
    text.reserve(estimate);
    for (const auto& [uuid, state] : states) AppendFixtureStateLine(text, uuid, state);
    return text;
}

FixtureStateTable ParseFixtureStates(std::string_view text) {
    FixtureStateTable states;
    // One more than the line feeds, for a last line that lacks its own; duplicates and empty lines
    // only make this too large.
    states.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);

    TextLines::ForEachNonEmptyLine(text, [&states](std::string_view line) {
        std::string_view rest = line;
        const std::string_view uuid = TakeColumn(rest, '\t');
        const std::string_view channel = TakeColumn(rest, '\t');
        const std::string_view address = TakeColumn(rest, '\t');
        const std::string_view updated_at = TakeColumn(rest, '\t');
        const std::string_view field_hash = TakeColumn(rest, '\t');
        const std::string_view fields = TakeColumn(rest, '\t');
        const std::string_view marker = TakeColumn(rest, '\t');

        FixtureState state;
        if (!channel.empty()) state.channel = ParseStoredInteger(channel);
        if (!address.empty()) state.absolute_address = ParseStoredInteger(address);

        std::optional<std::string> decoded_uuid;
        std::optional<std::string> decoded_updated_at;
        std::optional<std::string> decoded_field_hash;
        // Without the marker nothing is decoded, so a plain UUID made up of hexadecimal digits,
        // such as "ABCD", stays as it is.
        if (marker == kHexMarker) {
            decoded_uuid = TryHexDecode(uuid);
            decoded_updated_at = TryHexDecode(updated_at);
            decoded_field_hash = TryHexDecode(field_hash);
        }
        const bool decoded = decoded_uuid && decoded_updated_at && decoded_field_hash;
        state.updated_at = decoded ? std::move(*decoded_updated_at) : std::string(updated_at);
        state.field_hash = decoded ? std::move(*decoded_field_hash) : std::string(field_hash);

        state.fields = DecodeFields(fields);
        // A line with channel 12 and no usable fields gets "channel" = "12". The text is made from
        // the parsed number, so a stored "+012" also gives "12". If even one field was decoded,
        // nothing is added.
        if (state.fields.empty()) {
            if (state.channel) state.fields.emplace("channel", ToDecimalText(*state.channel));
            if (state.absolute_address)
                state.fields.emplace("absolute_address", ToDecimalText(*state.absolute_address));
        }
        states.insert_or_assign(decoded ? std::move(*decoded_uuid) : std::string(uuid), std::move(state));
    });
    return states;
}

// Records only the two numbers as fields, in the same decimal text that ParseFixtureStates falls
// back to. The UID is not checked here; leaving out payloads with an empty one is up to the
// caller.
FixtureState MakeFixtureState(const FixturePayload& payload, int64_t now_seconds) {
    FixtureState state;
    state.channel = payload.channel;
    state.absolute_address = payload.absolute_address;
    state.updated_at = std::to_string(now_seconds);
    state.field_hash = payload.field_hash;
    if (payload.channel) state.fields.emplace("channel", ToDecimalText(*payload.channel));
    if (payload.absolute_address)
        state.fields.emplace("absolute_address", ToDecimalText(*payload.absolute_address));
    return state;
}

// An absent number equals only another absent one: no channel against channel 0 is a mismatch.
bool FixtureStateMatches(const FixturePayload& payload, const FixtureState& state) {
    return payload.channel == state.channel && payload.absolute_address == state.absolute_address &&
           payload.field_hash == state.field_hash;
}

}  // namespace RGSync
