#pragma once

// The text forms of the headless host's scenario language: words of a line,
// ${NAME} variables, durations.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace RGSyncHeadless {

// A scenario line that cannot be read or run; the text says why.
class StepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The words of a line: blanks separate words, double quotes group words
// ("Start Sync", Position="FOH 1"). Inside quotes a backslash starts an
// escape: \n, \t, \r and \xHH are a line feed, a tab, a carriage return and
// the byte HH; before any other character (\" and \\ among them) it keeps
// that character. Empty for a blank line or a comment (first non-blank '#').
// Throws StepError for an unterminated quote or a malformed \x.
std::vector<std::string> SplitWords(std::string_view line);

// Replaces every ${NAME} with the value `lookup` gives; "$$" is one '$' and
// any other '$' stays as it is. Throws StepError when a variable is not set
// or a "${" is not closed.
using VariableLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::string ExpandVariables(std::string_view text, const VariableLookup& lookup);

// The process environment as a VariableLookup.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// "250ms", "5s", "1.5s", "2m"; a plain number is seconds. Nothing for any
// other text, a negative or a non-finite amount.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text);
// "250ms", "5s", "1.5s".
std::string FormatDuration(std::chrono::milliseconds duration);

// A finite number in plain decimal notation (no hex, inf or nan).
std::optional<double> ParseNumber(std::string_view text);

// A whole number written in decimal digits only, that fits 64 bits unsigned;
// nothing for any other text ("1e3", "-1", "18446744073709551616").
std::optional<uint64_t> ParseWholeNumber(std::string_view text);

// Splits "name=value" at the first '='; nothing when there is none or the
// name is empty.
std::optional<std::pair<std::string, std::string>> SplitAssignment(std::string_view word);

// The word quoted when it is empty or holds a blank, a control character, a
// quote or '#', so that SplitWords reads it back as the same one word.
std::string QuoteWord(std::string_view word);
// The text always quoted, with the escapes SplitWords reads: the result holds
// no line feed, tab or other control byte.
std::string QuoteText(std::string_view text);

}  // namespace RGSyncHeadless
