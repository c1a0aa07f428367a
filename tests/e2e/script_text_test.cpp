// The text forms of the headless host's scenarios: words, variables,
// durations, and the drawing comparison print-changes shows.

#include "headless_host/script_text.h"

#include <gtest/gtest.h>

#include "headless_host/drawing_view.h"

namespace RGSyncHeadless {
namespace {

using Words = std::vector<std::string>;

// Feeds fixed texts to the helpers, with no host, drawing or service. Reading and writing are
// tested against each other: SplitWords has to give back what QuoteWord and QuoteText wrote. Bad
// input is reported in two ways, which callers must tell apart: SplitWords and ExpandVariables
// throw StepError, while ParseWholeNumber and ParseDuration return nullopt. The last test compares
// two drawing records and expects the exact lines in their exact order.
TEST(ScriptTextTest, WordsAreSplitAtBlanksAndGroupedByQuotes) {
    // Quotes may open in the middle of a word, so Position=\"FOH 1\" is one word. Empty quotes
    // make an empty word, while blanks make none. A # starts a comment at the start of a word, not
    // inside one, and a trailing \r counts as a blank.
    const std::pair<const char*, Words> cases[] = {
        {"", {}},
        {"   # a comment", {}},
        {"menu \"Start Sync\"", {"menu", "Start Sync"}},
        {"edit U-1 \"Unit Number=3\" Position=\"FOH 1\"", {"edit", "U-1", "Unit Number=3", "Position=FOH 1"}},
        {"answer \"a \\\"quoted\\\" \\\\ word\"", {"answer", "a \"quoted\" \\ word"}},
        {"echo path\\with\\backslashes", {"echo", "path\\with\\backslashes"}},
        {"echo \"\"", {"echo", ""}},
        {"\tidle   5s \r", {"idle", "5s"}},
        {"echo not#comment", {"echo", "not#comment"}},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(SplitWords(line), words) << line;
    EXPECT_THROW(SplitWords("menu \"Start Sync"), StepError);
    for (const std::string word : {"plain", "two words", "a\"quote", "", "back\\slash and blank"}) {
        // The x in front makes the quoted text the second word, so an empty one has to survive as
        // a word of its own.
        EXPECT_EQ(SplitWords("x " + QuoteWord(word)), (Words{"x", word})) << word;
    }
}

TEST(ScriptTextTest, EscapesInsideQuotesNameControlCharacters) {
    // \x takes exactly two digits in either case, and an escape with no meaning of its own, such
    // as \q, gives the bare character.
    const std::pair<const char*, Words> cases[] = {
        {"echo \"a\\nb\"", {"echo", "a\nb"}},
        {"echo \"tab\\there\\r\"", {"echo", "tab\there\r"}},
        {"echo \"\\x01\\x7F\\x1f\"", {"echo", "\x01\x7f\x1f"}},
        {"echo \"\\q\"", {"echo", "q"}},
        {"echo a\\nb", {"echo", "a\\nb"}},  // outside quotes a backslash is a backslash
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(SplitWords(line), words) << line;
    // Here the closing quote stands where the second digit should be; in the next line neither
    // character is a digit.
    EXPECT_THROW(SplitWords("echo \"\\x4\""), StepError);
    EXPECT_THROW(SplitWords("echo \"\\xzz\""), StepError);

    // Quoted words and texts hold no control byte and read back the same.
    for (const std::string& word : {std::string("two\nlines"), std::string("tab\tbed"), std::string("cr\r"),
                                   std::string("bell\x07\x7f"), std::string("a \"b\" \\ c"), std::string()}) {
        for (const std::string& quoted : {QuoteWord(word), QuoteText(word)}) {
            // The text must hold no raw control byte, so that a printed value stays on one line.
            EXPECT_EQ(quoted.find_first_of("\n\t\r\x07\x7f"), std::string::npos) << quoted;
            EXPECT_EQ(SplitWords("x " + quoted), (Words{"x", word})) << quoted;
        }
    }
    EXPECT_EQ(QuoteWord("two\nlines"), "\"two\\nlines\"");
    // QuoteText puts quotes even around a plain word. In the next line the escape byte, which has
    // no letter form, is written as \x1b.
    EXPECT_EQ(QuoteText("plain"), "\"plain\"");
    EXPECT_EQ(QuoteText("\x1b[0m"), "\"\\x1b[0m\"");
}

TEST(ScriptTextTest, WholeNumbersAreDecimalDigitsThatFit) {
    // The largest 64-bit value is accepted and the next one gives nullopt instead of wrapping to
    // 0. A zero is a valid result, so callers have to test the optional, not the number. Signs,
    // blanks, fractions and exponents are refused.
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"0", 0},
        {"42", 42},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"1e30", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ParseWholeNumber(text), expected) << text;
}

TEST(ScriptTextTest, VariablesComeFromTheLookupAndAMissingOneIsAnError) {
    const VariableLookup lookup = [](const std::string& name) -> std::optional<std::string> {
        if (name == "BLOB") return "RGCFG1:ABCD";
        // Set but empty differs from unset: a${EMPTY}b becomes ab, while ${UNSET} throws.
        if (name == "EMPTY") return "";
        return std::nullopt;
    };
    EXPECT_EQ(ExpandVariables("${BLOB}", lookup), "RGCFG1:ABCD");
    EXPECT_EQ(ExpandVariables("a${EMPTY}b", lookup), "ab");
    // A $ starts a variable when a brace follows, so $5 stays as it is. $$ gives one $, which
    // turns $$HOME into $HOME.
    EXPECT_EQ(ExpandVariables("cost $5 and $$HOME", lookup), "cost $5 and $HOME");
    EXPECT_EQ(ExpandVariables("${BLOB}${BLOB}", lookup), "RGCFG1:ABCDRGCFG1:ABCD");
    EXPECT_THROW(ExpandVariables("${UNSET}", lookup), StepError);
    EXPECT_THROW(ExpandVariables("${BLOB", lookup), StepError);
}

TEST(ScriptTextTest, DurationsTakeAUnitAndPlainNumbersAreSeconds) {
    using std::chrono::milliseconds;
    // Fractions are kept to the millisecond, so 1.5s is 1500. Signs, inner blanks, hexadecimal and
    // a number too large for a double, such as 1e400, are refused.
    const std::pair<const char*, std::optional<milliseconds>> cases[] = {
        {"250ms", milliseconds(250)}, {"5s", milliseconds(5000)}, {"1.5s", milliseconds(1500)},
        {"2m", milliseconds(120000)}, {"3", milliseconds(3000)},  {"0s", milliseconds(0)},
        {"-1s", std::nullopt},        {"s", std::nullopt},        {"5 s", std::nullopt},
        {"fast", std::nullopt},       {"1e400s", std::nullopt},   {"0x10s", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ParseDuration(text), expected) << text;
    EXPECT_EQ(FormatDuration(milliseconds(200)), "200ms");
    EXPECT_EQ(FormatDuration(milliseconds(30000)), "30s");
    EXPECT_EQ(FormatDuration(milliseconds(1500)), "1.5s");
}

TEST(ScriptTextTest, ChangesNameAddedRemovedChangedAndMovedDevices) {
    DrawingRecord before;
    // The fields come first, then x, y, z and the rotation.
    before["A"] = {{{"Channel", "1"}, {"Color", "R02"}}, {0, 0, 0, 90}};
    before["B"] = {{{"Channel", "2"}}, {10, 0, 0, 0}};
    before["C"] = {{{"Channel", "3"}}, {20, 0, 0, 0}};
    DrawingRecord after = before;
    after["A"].fields["Channel"] = "11";
    after["B"].placement.y = -12.5;
    after.erase("C");
    after["D"] = {{{"Channel", "4"}, {"Position", ""}}, {1, 2, 3, 0}};
    after["A"].fields["Color"] = "R02\nR80";
    // A has no such field in before, so the change is reported as starting from an empty text.
    after["A"].fields["Unit Number"] = "1";
    // Changes and additions come in the order of the keys, and within a device in the order of the
    // field names. Removals come last, so C stands after D. D's empty Position is left out, and a
    // move prints the full place although only y changed.
    EXPECT_EQ(DescribeChanges(before, after),
              (std::vector<std::string>{
                  "CHANGED A Channel: \"1\" -> \"11\"",
                  "CHANGED A Color: \"R02\" -> \"R02\\nR80\"",
                  "CHANGED A \"Unit Number\": \"\" -> \"1\"",
                  "MOVED B (10, 0, 0) rotation 0 -> (10, -12.5, 0) rotation 0",
                  "ADDED D at (1, 2, 3) rotation 0: Channel=4",
                  "REMOVED C",
              }));
    EXPECT_TRUE(DescribeChanges(before, before).empty());
}

}  // namespace
}  // namespace RGSyncHeadless
