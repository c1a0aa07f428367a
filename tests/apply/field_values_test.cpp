/*
 * Tests the text rules that decide whether a field already says what an instruction asks for.
 * Trimming, numeric parsing and the placeholder-zero table are tested on their own first, then
 * ValuesEquivalent, which looks a field up in the payload's canonical mapping to find which rule
 * applies. Everything comes in as arguments, so no drawing or host is needed and the rows of a
 * table do not depend on each other.
 */
#include "apply/field_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace RGSync {
namespace {

TEST(TrimSyncWhitespace, RemovesTheFourWhitespaceCharactersAtBothEnds) {
    EXPECT_EQ(TrimSyncWhitespace(" \t\r\n12 a\t\n"), "12 a");
    EXPECT_EQ(TrimSyncWhitespace(" \r\n\t "), "");
    // A vertical tab is whitespace to the C library but not one of the four characters, so it
    // stays. TrimSpacesAndTabs is narrower still and leaves the line ending.
    EXPECT_EQ(TrimSyncWhitespace("\v12"), "\v12");
    EXPECT_EQ(TrimSpacesAndTabs("\t 12\r\n"), "12\r\n");
    // The view and in-place forms give the same text as the copying one.
    for (const char* text :
         {" \t\r\n12 a\t\n", " \r\n\t ", "\v12", "", "x", "  a long value past the short-string size  "}) {
        EXPECT_EQ(TrimSyncWhitespaceView(text), TrimSyncWhitespace(text)) << text;
        std::string in_place = text;
        TrimSyncWhitespaceInPlace(in_place);
        EXPECT_EQ(in_place, TrimSyncWhitespace(text)) << text;
    }
}

TEST(ParseFullyNumeric, FollowsTheStandardConversionWithNothingLeftOver) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // Hexadecimal and exponents count, as in strtod: "0x1p3" is 1 times 2 to the 3rd, 8. "0x"
    // fails because only its "0" converts and the "x" is left over. Trailing whitespace is no
    // leftover, but infinity, NaN and the overflowing "1e999" are refused although strtod has a
    // result for them.
    const Case cases[] = {
        {"12", 12.0},          {"  -1.5e2 ", -150.0},   {"+0.5", 0.5},          {".5", 0.5},
        {"5.", 5.0},           {"0x1A", 26.0},          {"-0x10", -16.0},       {"0x1p3", 8.0},
        {"\n7\t\r", 7.0},      {"", std::nullopt},      {"  ", std::nullopt},   {"12abc", std::nullopt},
        {"0x", std::nullopt},  {"+-1", std::nullopt},   {"--1", std::nullopt},  {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e999", std::nullopt}, {"1 2", std::nullopt},  {"1,5", std::nullopt},
        {"e5", std::nullopt},  {"-", std::nullopt},     {"0x-1", std::nullopt},
    };
    for (const Case& c : cases) {
        // Exact comparison of doubles is sound here, since each expected number has an exact
        // binary form. An empty optional equals only another empty one, so the same line checks
        // the refusals.
        EXPECT_EQ(ParseFullyNumeric(c.text), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(IsFullyNumeric(c.text), c.expected.has_value()) << '"' << c.text << '"';
    }
}

TEST(PlaceholderZeroTable, ListsTheFourteenKeysInOrder) {
    // Stops the test on a wrong size, because the lines below index up to row 13. Row order
    // matters to ValuesEquivalent when several keys map to one field.
    ASSERT_EQ(PlaceholderZeroTable.size(), 14u);
    EXPECT_EQ(PlaceholderZeroTable[0].canonical_key, "channel");
    EXPECT_TRUE(PlaceholderZeroTable[0].positive_only);
    EXPECT_EQ(PlaceholderZeroTable[8].canonical_key, "rotation");
    EXPECT_FALSE(PlaceholderZeroTable[8].positive_only);
    EXPECT_EQ(PlaceholderZeroTable[13].canonical_key, "network_circuit");
    EXPECT_TRUE(PlaceholderZeroTable[13].positive_only);
}

// A positive-only value is a placeholder when its whole part is not above zero: "0.9" truncates to
// 0 and "-1" lies below, while "1.5" truncates to 1 and is kept. For the other keys 0.9 or -1 may
// be a real position or angle, so only zero itself counts. Blank text is not a number and is no
// placeholder here, although ValuesEquivalent matches a blank with 0.
TEST(IsPlaceholderZeroValue, PositiveOnlyTruncatesOthersNeedExactZero) {
    for (const char* zero : {"0", "-1", "0.9", " 0 ", "-0.5", "0x0"})
        EXPECT_TRUE(IsPlaceholderZeroValue(zero, true)) << zero;
    for (const char* kept : {"1", "12", "1.5", "0abc", "", " "})
        EXPECT_FALSE(IsPlaceholderZeroValue(kept, true)) << kept;
    for (const char* zero : {"0", "0.000", "-0"}) EXPECT_TRUE(IsPlaceholderZeroValue(zero, false)) << zero;
    for (const char* kept : {"0.9", "-1", "0abc", ""})
        EXPECT_FALSE(IsPlaceholderZeroValue(kept, false)) << kept;
}

TEST(ValuesEquivalent, TrimmedBytesThenPlaceholderRows) {
    FixturePayload payload;
    // Two keys share the field Both, one positive-only and one not, to show which row decides.
    // "Unmapped" is left out, so its values are compared as trimmed text alone.
    payload.canonical_field_mapping = {{"channel", "Channel"}, {"x_coordinate", "X"},
                                       {"gobo_1", "Both"},     {"dmx_circuit", "Both"},
                                       {"address", "Addr"},    {"absolute_address", "Other"}};
    struct Case {
        const char* field;
        const char* current;
        const char* requested;
        bool expected;
    };
    // Each row gives the drawing's text, then the requested one. "5" against "0" differs because
    // only one side is a placeholder, so a request to clear is not lost; "0.9" against "" matches
    // because 0.9 truncates to 0 and a blank counts as 0 for a channel. "+1.20e1" is the whole
    // number 12 and equals "12", but "3.1" and "3.10" keep their fractional digits and differ.
    // "0x10" is no match for "16", even though ParseFullyNumeric reads it as 16.
    const Case cases[] = {
        {"Channel", "12", " 12 ", true},
        {"Unmapped", " a\r\n", "a", true},
        {"Channel", "", "0", true},
        {"Channel", "5", "0", false},
        {"Channel", "-1", " ", true},
        {"Channel", "12", "12.7", false},
        {"Channel", "12", "12.0", true},
        {"Channel", "012", "12", true},
        // Past the point the digits name a circuit or an address of their
        // own: equal numbers, two values.
        {"Channel", "3.1", "3.10", false},
        {"Channel", "12.5", "12.50", false},
        {"Channel", "3.10", " 3.10", true},
        {"Channel", "1e1", " 10", true},
        {"Channel", "+1.20e1", "12", true},
        // Decided on the decimal digits: other notations are other texts.
        {"Channel", "0x10", "16", false},
        {"Channel", "0.9", "", true},
        {"Channel", "0", "-1", true},
        {"Channel", "12", "13", false},
        {"Channel", "12", "12abc", false},
        {"Channel", "0", "abc", false},
        {"X", "0", "0.0", true},
        {"X", "1", "1.0", false},
        {"X", "", "0", true},
        {"Unmapped", "1.0", "1", false},
        {"Unmapped", "", "0", false},
        // gobo_1 comes first in table order but does not decide non-zero
        // values; the positive-only dmx_circuit row that follows does.
        {"Both", "3", "3.4", false},
        {"Both", "3", "3.000", true},
        {"Both", "-1", "0", false},
        {"Addr", "0", "", true},
        {"Addr", "7", "7.2", false},
        {"Addr", "3.1", "3.2", false},
        {"Addr", "2.1", "2.10", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValuesEquivalent(c.field, c.current, c.requested, payload), c.expected)
            << c.field << ": '" << c.current << "' vs '" << c.requested << "'";
    }
}

// Equal doubles are not equal texts: past about 16 significant digits the
// conversion rounds, and two different circuits (a fraction far to the
// right, or two long whole numbers) would read as one and never be written.
TEST(ValuesEquivalent, TextsTheConversionRoundsTogetherAreTwoValues) {
    FixturePayload payload;
    payload.canonical_field_mapping = {{"dmx_circuit", "Circuit"}};
    // Each pair converts to one double. 9007199254740992 is 2 to the 53rd, above which odd whole
    // numbers have no double of their own, so the neighbour ending in 3 rounds back to it. Near 1
    // the step between doubles is about 2.2e-16, far more than the 1e-17 added.
    const std::pair<const char*, const char*> cases[] = {
        {"1", "1.00000000000000001"},
        {"2.0000000000000001", "2"},
        {"9007199254740992", "9007199254740993"},
        {"12345678901234567890", "12345678901234567891"},
    };
    for (const auto& [current, requested] : cases) {
        EXPECT_FALSE(ValuesEquivalent("Circuit", current, requested, payload))
            << "'" << current << "' vs '" << requested << "'";
    }
}

}  // namespace
}  // namespace RGSync
