/*
 * Turns scenario text into words, values and durations, and back into quoted text. A line is cut
 * up by SplitWords, which strips quotes and decodes escapes; the other parsers then take single
 * words or pieces of them. Two ways of failing are kept apart: malformed quoting, escapes and
 * variables throw StepError, while the number, duration and assignment parsers return nothing and
 * leave the message to the caller. QuoteWord and QuoteText are the reverse of SplitWords, so a
 * change to the escapes on one side needs the same change on the other.
 */
#include "headless_host/script_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace RGSyncHeadless {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there, and each byte
// of a UTF-8 letter would count as a control character.
bool IsControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The escape after a backslash inside quotes, at line[at]: \n, \t, \r and
// \xHH stand for a line feed, a tab, a carriage return and the byte HH; any
// other character stands for itself (\" and \\ among them). Appends it to
// `word`; answers where the line goes on.
size_t ReadEscape(std::string_view line, size_t at, std::string& word) {
    const char c = line[at];
    switch (c) {
        case 'n':
            word += '\n';
            return at + 1;
        case 't':
            word += '\t';
            return at + 1;
        case 'r':
            word += '\r';
            return at + 1;
        case 'x':
            // Both digits must exist and be hexadecimal before anything is appended. For \x41 the
            // byte is 4 * 16 + 1 = 65, 'A', and reading resumes three characters on, past the x
            // and its digits.
            if (at + 2 < line.size() && HexDigit(line[at + 1]) >= 0 && HexDigit(line[at + 2]) >= 0) {
                word += static_cast<char>(HexDigit(line[at + 1]) * 16 + HexDigit(line[at + 2]));
                return at + 3;
            }
            throw StepError("\\x takes two hexadecimal digits (e.g. \\x1f).");
        default:
            word += c;
            return at + 1;
    }
}

}  // namespace

std::vector<std::string> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Only an unquoted '#' at the start makes a comment. In "open #3" it is an ordinary character,
    // and a line starting with a quoted "#" still yields a word.
    if (i < line.size() && line[i] == '#') return words;

    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        // Trailing blanks end here; without this check they would add an empty word.
        if (i >= line.size()) break;
        std::string word;
        bool quoted = false;
        // Quotes toggle inside a word rather than delimit it, so Position="FOH 1" is one word, and
        // "" alone gives an empty word.
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            const char c = line[i++];
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted && c == '\\' && i < line.size()) {
                i = ReadEscape(line, i, word);
            } else {
                word += c;
            }
        }
        if (quoted) throw StepError("A quote is not closed.");
        words.push_back(std::move(word));
    }
    return words;
}

// Works in one pass from left to right. Values are appended without being scanned again, so a
// ${NAME} inside a value stays as text, and "$${A}" comes out as the literal "${A}".
std::string ExpandVariables(std::string_view text, const VariableLookup& lookup) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '$' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == '$') {
            out += '$';
            ++i;
            continue;
        }
        if (text[i + 1] != '{') {
            out += '$';
            continue;
        }
        const size_t close = text.find('}', i + 2);
        if (close == std::string_view::npos) throw StepError("A ${ is not closed.");
        const std::string name(text.substr(i + 2, close - i - 2));
        const std::optional<std::string> value = lookup(name);
        if (!value) throw StepError("The variable " + name + " is not set.");
        out += *value;
        i = close;
    }
    return out;
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // An unset variable gives nothing, while one set to an empty string gives an empty value,
    // which ExpandVariables accepts.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<double> ParseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // strtod alone would also take leading blanks, hex, "inf" and "nan", so the characters are
    // limited first.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
            return std::nullopt;
        }
    }
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The end check refuses leftovers such as "1-2" and texts with no number such as "."; isfinite
    // refuses overflow such as "1e999".
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<uint64_t> ParseWholeNumber(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text) {
    double scale = 1000.0;
    std::string_view number = text;
    // "ms" has to be tested before "s" and "m", because "5ms" also ends in "s" and would leave
    // "5m" as the number.
    if (text.ends_with("ms")) {
        scale = 1.0;
        number = text.substr(0, text.size() - 2);
    } else if (text.ends_with("s")) {
        number = text.substr(0, text.size() - 1);
    } else if (text.ends_with("m")) {
        scale = 60000.0;
        number = text.substr(0, text.size() - 1);
    }
    const std::optional<double> amount = ParseNumber(number);
    // The upper bound is on milliseconds and keeps the rounding below well inside 64 bits. "1.5s"
    // becomes 1.5 * 1000 = 1500 and "2m" becomes 120000.
    if (!amount || *amount < 0 || *amount * scale > 1e12) return std::nullopt;
    return std::chrono::milliseconds(static_cast<int64_t>(std::llround(*amount * scale)));
}

std::string FormatDuration(std::chrono::milliseconds duration) {
    const int64_t ms = duration.count();
    if (ms % 1000 != 0 && ms < 1000) return std::to_string(ms) + "ms";
    std::ostringstream out;
    if (ms % 1000 == 0) {
        out << ms / 1000 << 's';
    } else {
        // 1500 is written as "1.500" and trimmed to "1.5s". Whole seconds went the other way, so a
        // nonzero decimal remains and the trimming stops before the point.
        out << std::fixed << std::setprecision(3) << static_cast<double>(ms) / 1000.0;
        std::string text = out.str();
        while (text.back() == '0') text.pop_back();
        return text + "s";
    }
    return out.str();
}

std::optional<std::pair<std::string, std::string>> SplitAssignment(std::string_view word) {
    const size_t equals = word.find('=');
    // Later equals signs belong to the value: "a=b=c" gives "a" and "b=c", and "a=" gives an empty
    // value.
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    return std::make_pair(std::string(word.substr(0, equals)), std::string(word.substr(equals + 1)));
}

std::string QuoteWord(std::string_view word) {
    bool needs_quotes = word.empty();
    // A backslash alone needs no quotes, since SplitWords reads it literally outside them.
    for (char c : word) needs_quotes = needs_quotes || IsBlank(c) || IsControl(c) || c == '"' || c == '#';
    if (!needs_quotes) return std::string(word);
    return QuoteText(word);
}

std::string QuoteText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (IsControl(c)) {
            out += "\\x";
            // The high four bits come first, so byte 0x1f is written \x1f, always with the two
            // digits ReadEscape demands.
            out += kHex[(static_cast<unsigned char>(c) >> 4) & 0x0F];
            out += kHex[static_cast<unsigned char>(c) & 0x0F];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace RGSyncHeadless
