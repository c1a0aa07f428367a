#include "service/json.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>

#include "state/text_codes.h"

namespace RGSync {

namespace {

// The largest size_t, so it has to be tested before any arithmetic: kNotFound + 1 wraps to 0.
constexpr size_t kNotFound = std::string_view::npos;

// Accepts vertical tab and form feed on top of the four characters JSON itself allows.
bool IsJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t SkipSpace(std::string_view text, size_t pos) {
    while (pos < text.size() && IsJsonSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

// The index of the double quote that closes the string whose body starts at
// `pos`; a backslash escapes the byte after it. kNotFound when unclosed.
size_t FindStringEnd(std::string_view text, size_t pos) {
    // In the body a\"b" the backslash at 1 makes the scan jump over the quote at 2, and 4 is
    // returned. A backslash as the last byte moves `pos` past the end, which the loop condition
    // catches.
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"') {
            return pos;
        }
        pos += (c == '\\') ? 2 : 1;
    }
    return kNotFound;
}

// The index of the `}` or `]` that closes the object or array opened at
// `open`, matching brackets and braces by kind outside strings. kNotFound
// when it is not closed, or a closer of the other kind comes first.
size_t FindMatchingClose(std::string_view text, size_t open) {
    // The closers still owed, innermost last: a `]` that closes a `{` (or a
    // `}` a `[`) is malformed, never taken for the end.
    std::string owed;
    for (size_t pos = open; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            pos = FindStringEnd(text, pos + 1);
            if (pos == kNotFound) {
                return kNotFound;
            }
        } else if (c == '{' || c == '[') {
            owed.push_back(c == '{' ? '}' : ']');
        } else if (c == '}' || c == ']') {
            if (owed.empty() || owed.back() != c) {
                return kNotFound;
            }
            owed.pop_back();
            if (owed.empty()) {
                return pos;
            }
        }
    }
    return kNotFound;
}

// A byte that ends a bare value (number, true, false, null).
bool EndsBareValue(char c) {
    return IsJsonSpace(c) || c == ',' || c == '}' || c == ']' || c == ':' || c == '"' || c == '{' ||
           c == '[';
}

// The end of the bare value that starts at `pos`: its bytes up to white
// space or a structural byte. Equal to `pos` when there is none.
size_t BareValueEnd(std::string_view text, size_t pos) {
    while (pos < text.size() && !EndsBareValue(text[pos])) {
        ++pos;
    }
    return pos;
}

// The position just after the value that starts at `pos` (a string, an
// object or array with everything inside it, or a bare value); kNotFound
// when it is cut off or there is no value.
size_t SkipValue(std::string_view text, size_t pos) {
    if (pos >= text.size()) {
        return kNotFound;
    }
    if (text[pos] == '"') {
        const size_t end = FindStringEnd(text, pos + 1);
        return end == kNotFound ? kNotFound : end + 1;
    }
    if (text[pos] == '{' || text[pos] == '[') {
        const size_t close = FindMatchingClose(text, pos);
        return close == kNotFound ? kNotFound : close + 1;
    }
    const size_t end = BareValueEnd(text, pos);
    return end == pos ? kNotFound : end;
}

// One member of an object: its key as written (escapes not decoded) and
// where its value starts.
struct MemberAt {
    std::string_view raw_key;
    size_t value = 0;
};

// Walks the members of the object whose `{` is at `open`, its own members
// only: nested objects and arrays are skipped whole and strings are never
// read as keys. Calls `visit(member)` for each until it returns false. The
// result is the index of the object's closing `}` when every member was
// well formed and the walk reached it; kNotFound when the walk stopped
// early (visit returned false, a member was malformed, the text was cut).
template <class Visit>
size_t WalkMembers(std::string_view text, size_t open, const Visit& visit) {
    size_t pos = SkipSpace(text, open + 1);
    if (pos < text.size() && text[pos] == '}') {
        return pos;
    }
    while (pos < text.size() && text[pos] == '"') {
        const size_t key_close = FindStringEnd(text, pos + 1);
        if (key_close == kNotFound) {
            return kNotFound;
        }
        const std::string_view raw_key = text.substr(pos + 1, key_close - pos - 1);
        pos = SkipSpace(text, key_close + 1);
        if (pos >= text.size() || text[pos] != ':') {
            return kNotFound;
        }
        const MemberAt member{raw_key, SkipSpace(text, pos + 1)};
        if (!visit(member)) {
            return kNotFound;
        }
        const size_t value_end = SkipValue(text, member.value);
        if (value_end == kNotFound) {
            return kNotFound;
        }
        pos = SkipSpace(text, value_end);
        if (pos < text.size() && text[pos] == '}') {
            return pos;
        }
        if (pos >= text.size() || text[pos] != ',') {
            return kNotFound;
        }
        pos = SkipSpace(text, pos + 1);
    }
    return kNotFound;
}

// The start of the value of the text's own member `key`: the text must be
// an object (white space before it aside), and only its top-level members
// are looked at, the first with that key winning. kNotFound when the object
// has no such member before its end or before a malformed member.
size_t FindMemberValue(std::string_view text, std::string_view key) {
    const size_t open = SkipSpace(text, 0);
    if (open >= text.size() || text[open] != '{') {
        return kNotFound;
    }
    size_t found = kNotFound;
    WalkMembers(text, open, [&](const MemberAt& member) {
        if (member.raw_key != key) {
            return true;
        }
        found = member.value;
        return false;
    });
    return found;
}

// The code unit of the four hex digits at `pos`, or -1 when there are not
// four hex digits there.
int32_t ReadHex4(std::string_view text, size_t pos) {
    // The length test comes first because text.size() - 4 would wrap for a shorter text.
    if (text.size() < 4 || pos > text.size() - 4) {
        return -1;
    }
    int32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int digit = HexDigitValue(text[pos + i]);
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    // Four digits give at most 0xFFFF, so -1 can't be confused with a code unit. For example, 00e9
    // gives 233.
    return value;
}

// Does no checking of its own: callers pass scalar values only, having dealt with surrogates
// first. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The parameter is signed so that the -1 of ReadHex4 can be passed straight in; it counts as
// neither kind of surrogate.
bool IsHighSurrogate(int32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(int32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends raw[pos, end) with every ill-formed UTF-8 sequence replaced by
// U+FFFD. Well-formed runs, ASCII or not, are copied in one piece.
void AppendValidUtf8(std::string& out, std::string_view raw, size_t pos, size_t end) {
    // Cutting the view at `end` keeps a multi-byte sequence from being completed with bytes beyond
    // the range, such as those after a backslash.
    const std::string_view text = raw.substr(0, end);
    while (pos < end) {
        size_t run_end = pos;
        size_t bad = 0;
        while (run_end < end) {
            if (static_cast<unsigned char>(text[run_end]) < 0x80) {
                ++run_end;
                continue;
            }
            // A result of 0 ends the run, and `bad` is then the number of bytes replaced by one
            // U+FFFD. The outer loop moves past them only through `bad`, so it must be above 0 in
            // that case.
            const size_t length = Utf8SequenceLength(text, run_end, bad);
            if (length == 0) {
                break;
            }
            run_end += length;
        }
        out.append(text, pos, run_end - pos);
        pos = run_end;
        if (bad > 0) {
            AppendUtf8(out, kReplacementCharacter);
            pos += bad;
        }
    }
}

// Decodes the body of a JSON string (the bytes between its quotes) into valid
// UTF-8. See json.h for what happens to escapes that are not valid JSON and
// to bytes that are not UTF-8.
std::string DecodeJsonString(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    size_t pos = 0;
    while (pos < raw.size()) {
        const size_t backslash = raw.find('\\', pos);
        // Everything up to the next backslash is plain text and goes through the UTF-8 check;
        // escapes are handled one at a time below.
        const size_t plain_end = backslash == kNotFound ? raw.size() : backslash;
        AppendValidUtf8(out, raw, pos, plain_end);
        pos = plain_end;
        if (pos == raw.size()) {
            break;
        }
        if (pos + 1 >= raw.size()) {
            out += '\\';  // a lone backslash that ends a cut-off string
            break;
        }
        const char escaped = raw[pos + 1];
        switch (escaped) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                break;
            default:
                // The backslash stays; the byte after it is read as text
                // (it may start a UTF-8 sequence).
                out += '\\';
                // Moves past the backslash only, so \x comes out unchanged as two characters. The
                // byte left behind is not itself a backslash, since that case is handled above, so
                // it can't be taken for a new escape.
                ++pos;
                continue;
        }
        if (escaped != 'u') {
            pos += 2;
            continue;
        }
        const int32_t unit = ReadHex4(raw, pos + 2);
        if (unit < 0) {
            out += "\\u";  // not four hex digits: keep the text, read on after it
            pos += 2;
            continue;
        }
        // Steps over the backslash, the u and the four digits, so `pos` is now where the second
        // half of a surrogate pair would begin.
        pos += 6;
        if (IsHighSurrogate(unit)) {
            const bool pair_follows = pos + 1 < raw.size() && raw[pos] == '\\' && raw[pos + 1] == 'u';
            const int32_t low = pair_follows ? ReadHex4(raw, pos + 2) : -1;
            if (IsLowSurrogate(low)) {
                const auto high_bits = static_cast<uint32_t>(unit - 0xD800);
                const auto low_bits = static_cast<uint32_t>(low - 0xDC00);
                AppendUtf8(out, 0x10000 + (high_bits << 10) + low_bits);
                pos += 6;
            } else {
                AppendUtf8(out, kReplacementCharacter);
            }
        } else if (IsLowSurrogate(unit)) {
            AppendUtf8(out, kReplacementCharacter);
        } else {
            AppendUtf8(out, static_cast<uint32_t>(unit));
        }
    }
    return out;
}

// The text with ill-formed UTF-8 replaced by U+FFFD, nothing else changed.
std::string ValidUtf8(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    AppendValidUtf8(out, raw, 0, raw.size());
    return out;
}

}  // namespace

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative, compare below 0x20
// and be escaped as control characters. As it is, they are copied unchanged.
bool NeedsEscape(char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// Appends the text with JSON escapes applied; runs of plain bytes are copied
// in one piece.
void AppendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t run_end = pos;
        while (run_end < text.size() && !NeedsEscape(text[run_end])) {
            ++run_end;
        }
        out.append(text, pos, run_end - pos);
        // Must come before the read below, because a run that reaches the end leaves no byte to
        // escape.
        if (run_end == text.size()) {
            break;
        }
        const char c = text[run_end];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                out += "\\u00";
                out += kHexDigits[byte >> 4];
                out += kHexDigits[byte & 0x0F];
                break;
            }
        }
        pos = run_end + 1;
    }
}

}  // namespace

// Adds to what `out` already holds and writes no surrounding quotes; those are up to the caller.
void AppendEscapedJsonString(std::string& out, std::string_view text) {
    AppendEscaped(out, text);
}

std::string EscapeJsonString(std::string_view text) {
    std::string out;
    // The 8 spare bytes leave room for a few escapes; the string grows by itself when there are
    // more.
    out.reserve(text.size() + 8);
    AppendEscaped(out, text);
    return out;
}

void WriteJsonStringMap(std::string& out, const StringMap& map) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
        // Entries with an empty key are left out. `first` changes only when an entry is written,
        // so a skipped one leaves no stray comma: an empty key followed by a=b gives {"a":"b"}.
        if (key.empty()) {
            continue;
        }
        if (!first) {
            out += ',';
        }
        first = false;
        out += '"';
        AppendEscaped(out, key);
        out += "\":\"";
        AppendEscaped(out, value);
        out += '"';
    }
    out += '}';
}

bool FindJsonBool(std::string_view text, std::string_view key) {
    const size_t pos = FindMemberValue(text, key);
    if (pos == kNotFound || pos >= text.size()) {
        return false;
    }
    return text.substr(pos).starts_with("true") || text[pos] == '1';
}

std::optional<int32_t> FindJsonInt(std::string_view text, std::string_view key) {
    size_t pos = FindMemberValue(text, key);
    if (pos == kNotFound || pos >= text.size() || text.substr(pos).starts_with("null")) {
        return std::nullopt;
    }
    const bool negative = text[pos] == '-';
    if (text[pos] == '-' || text[pos] == '+') {
        ++pos;
    }
    // The magnitude may reach 2^31 for a negative number.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    bool any_digit = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        any_digit = true;
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > kLimit) {
            return std::nullopt;
        }
    }
    if (!any_digit || (!negative && magnitude == kLimit)) {
        return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::optional<std::string> FindJsonString(std::string_view text, std::string_view key) {
    const size_t pos = FindMemberValue(text, key);
    if (pos == kNotFound || pos >= text.size() || text[pos] != '"') {
        return std::nullopt;
    }
    const size_t end = FindStringEnd(text, pos + 1);
    if (end == kNotFound) {
        return std::nullopt;
    }
    return DecodeJsonString(text.substr(pos + 1, end - pos - 1));
}

std::vector<std::string> FindJsonStringArray(std::string_view text, std::string_view key) {
    // A vector can't hold this many elements, so the value acts as no limit.
    return FindJsonStringArrayUpTo(text, key, std::numeric_limits<size_t>::max());
}

std::vector<std::string> FindJsonStringArrayUpTo(std::string_view text, std::string_view key,
                                                 size_t max_elements) {
    std::vector<std::string> result;
    if (max_elements == 0) {
        return result;
    }
    size_t pos = FindMemberValue(text, key);
    if (pos == kNotFound || pos >= text.size() || text[pos] != '[') {
        return result;
    }
    ++pos;
    while (true) {
        pos = SkipSpace(text, pos);
        if (pos >= text.size() || text[pos] != '"') {
            break;  // the closing bracket, a non-string element or the end
        }
        const size_t end = FindStringEnd(text, pos + 1);
        const size_t body_end = end == kNotFound ? text.size() : end;
        std::string value = DecodeJsonString(text.substr(pos + 1, body_end - pos - 1));
        if (!value.empty()) {
            result.push_back(std::move(value));
            if (result.size() == max_elements) {
                break;
            }
        }
        if (end == kNotFound) {
            break;
        }
        pos = SkipSpace(text, end + 1);
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
        }
    }
    return result;
}

std::optional<std::string> FindJsonObject(std::string_view text, std::string_view key) {
    const size_t pos = FindMemberValue(text, key);
    if (pos == kNotFound || pos >= text.size() || text[pos] != '{') {
        return std::nullopt;
    }
    const size_t close = FindMatchingClose(text, pos);
    if (close == kNotFound) {
        return std::nullopt;
    }
    return std::string(text.substr(pos, close - pos + 1));
}

std::vector<std::string> FindJsonObjectArray(std::string_view text, std::string_view key) {
    std::vector<std::string> result;
    // The view points into `text`, so each element is copied for the result to outlive it.
    // Returning true continues to the last element.
    VisitJsonObjectArray(text, key, [&result](std::string_view element) {
        result.emplace_back(element);
        return true;
    });
    return result;
}

void VisitJsonObjectArray(std::string_view text, std::string_view key,
                          const std::function<bool(std::string_view element)>& visit) {
    const size_t open = FindMemberValue(text, key);
    if (open == kNotFound || open >= text.size() || text[open] != '[') {
        return;
    }
    // The array's own elements: objects are visited, any other value is
    // skipped whole; a malformed or cut-off element ends the walk.
    size_t pos = SkipSpace(text, open + 1);
    while (pos < text.size() && text[pos] != ']') {
        const size_t end = SkipValue(text, pos);
        if (end == kNotFound) {
            return;
        }
        if (text[pos] == '{' && !visit(text.substr(pos, end - pos))) {
            return;
        }
        pos = SkipSpace(text, end);
        if (pos < text.size() && text[pos] == ',') {
            pos = SkipSpace(text, pos + 1);
        } else if (pos >= text.size() || text[pos] != ']') {
            return;
        }
    }
}

StringMap FindJsonStringMap(std::string_view text, std::string_view key) {
    return FindJsonStringMapUpTo(text, key, std::numeric_limits<size_t>::max());
}

StringMap FindJsonStringMapUpTo(std::string_view text, std::string_view key, size_t max_entries) {
    StringMap result;
    const size_t open = FindMemberValue(text, key);
    if (open == kNotFound || open >= text.size() || text[open] != '{' ||
        FindMatchingClose(text, open) == kNotFound) {
        return result;
    }
    // The object's own members; one whose value is an object or an array is
    // no field and is left out.
    WalkMembers(text, open, [&](const MemberAt& member) {
        const char first = text[member.value];
        std::string value;
        if (first == '"') {
            const size_t close = FindStringEnd(text, member.value + 1);
            if (close == kNotFound) {
                return false;
            }
            value = DecodeJsonString(text.substr(member.value + 1, close - member.value - 1));
        } else if (first == '{' || first == '[') {
            return true;
        } else {
            const size_t end = BareValueEnd(text, member.value);
            if (end == member.value) {
                return false;
            }
            value = ValidUtf8(text.substr(member.value, end - member.value));
        }
        std::string member_key = DecodeJsonString(member.raw_key);
        if (result.size() < max_entries || result.contains(member_key)) {
            result.insert_or_assign(std::move(member_key), std::move(value));
        }
        return true;
    });
    return result;
}

std::string TrimWhitespace(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    // Testing begin < end stops this loop on text that is all white space; the second loop then
    // has nothing to do and the result is empty.
    while (begin < end && IsJsonSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsJsonSpace(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

bool IsWholeJsonObject(std::string_view text) {
    const size_t open = SkipSpace(text, 0);
    if (open >= text.size() || text[open] != '{') return false;
    const size_t close = WalkMembers(text, open, [](const MemberAt&) { return true; });
    return close != kNotFound && SkipSpace(text, close + 1) == text.size();
}

}  // namespace RGSync
