/*
 * Pins down the text form of a fixture state table and the way a state is made from, and compared
 * with, a payload. Most tests format a table or hand-write its lines, parse the text and compare
 * the result by UUID through the shared helpers. Reading forgives missing columns and damaged
 * field entries, but a number column without a usable number throws and fails the whole table.
 * When no field entry survives, the fields are rebuilt from the channel and address, so those
 * columns matter twice.
 */
#include "state/fixture_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace RGSync {
namespace {

using namespace std::string_literals;

FixtureState State(std::optional<int32_t> channel, std::optional<int32_t> address, std::string updated_at,
                   std::string field_hash, StringMap fields) {
    FixtureState state;
    state.channel = channel;
    state.absolute_address = address;
    state.updated_at = std::move(updated_at);
    state.field_hash = std::move(field_hash);
    state.fields = std::move(fields);
    return state;
}

void ExpectSameState(const FixtureState& actual, const FixtureState& expected, const std::string& uuid) {
    EXPECT_EQ(actual.channel, expected.channel) << uuid;
    EXPECT_EQ(actual.absolute_address, expected.absolute_address) << uuid;
    EXPECT_EQ(actual.updated_at, expected.updated_at) << uuid;
    EXPECT_EQ(actual.field_hash, expected.field_hash) << uuid;
    EXPECT_EQ(actual.fields, expected.fields) << uuid;
}

void ExpectSameTable(const FixtureStateTable& actual, const FixtureStateTable& expected) {
    // Sizes are compared first because the loop visits the expected states alone, so an extra
    // state would go unnoticed. A mismatch leaves this helper but not the calling test.
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [uuid, state] : expected) {
        const auto found = actual.find(uuid);
        ASSERT_NE(found, actual.end()) << uuid;
        ExpectSameState(found->second, state, uuid);
    }
}

TEST(FixtureStates, WritesTheSixColumnLine) {
    const FixtureStateTable table = {{"U", State(12, std::nullopt, "T", "Channel=12;", {{"channel", "12"}})}};
    // The columns are UUID, channel, address, updated_at, field hash and fields, with a missing
    // number left empty. Keys and values in the last one are upper-case hexadecimal: channel
    // becomes 6368616E6E656C and 12 becomes 3132.
    EXPECT_EQ(FormatFixtureStates(table), "U\t12\t\tT\tChannel=12;\t6368616E6E656C=3132\n");
    EXPECT_EQ(FormatFixtureStates({}), "");
    // Fields with an empty key are left out; several entries are joined by ";".
    const FixtureStateTable two_fields = {{"U", State(-1, 7, "T", "", {{"", "x"}, {"a", ""}})}};
    EXPECT_EQ(FormatFixtureStates(two_fields), "U\t-1\t7\tT\t\t61=\n");
}

TEST(FixtureStates, RoundTripsATable) {
    // Covers both ends of the number range and a state with no numbers, whose empty fields stay
    // empty because there is nothing to fill them from. Separators inside field keys and values do
    // no harm since both are stored as hexadecimal. The s suffix keeps the zero byte in the
    // string.
    const FixtureStateTable table = {
        {"{A1}", State(12, 1001, "1700000000", "Channel=12;Purpose=Wash;",
                       {{"channel", "12"}, {"absolute_address", "1001"}})},
        {"{B2}", State(std::nullopt, std::nullopt, "1700000001", "", {})},
        {"{C3}", State(INT32_MIN, INT32_MAX, "", "a=;b=c=d;",
                       {{"weird;key=", "value;with=separators"}, {"bin", "\x00\xff"s}})},
    };
    ExpectSameTable(ParseFixtureStates(FormatFixtureStates(table)), table);
}

TEST(FixtureStates, ControlCharactersInTextColumnsSurviveARoundTrip) {
    const FixtureStateTable table = {
        {"{PLAIN}", State(1, 2, "1700000000", "Channel=1;", {{"channel", "1"}})},
        {"{NOTE}", State(3, std::nullopt, "1700000000", "Notes=line one\nline two\tcol;Purpose=Wash\r\n;",
                         {{"channel", "3"}})},
        {"{TAB\tUUID}", State(std::nullopt, 4, "1700000000", "x=y;", {{"absolute_address", "4"}})},
        {"{ODD}", State(5, 6, "17000\n00000", "", {{"channel", "5"}})},
        // Bytes that are not UTF-8, which the host's text store refuses.
        {"{BYTES}", State(7, 8, "1700000000", "Gobo=\xFF\xFE;Purpose=Wash;", {{"channel", "7"}})},
    };
    const std::string text = FormatFixtureStates(table);
    // Exactly five lines: no line feed of a value leaked into the stored form.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    // A state with control or non-UTF-8 bytes in a text column is stored in an encoded form, so
    // the raw byte may not appear. The plain state next to it must keep the ordinary six-column
    // line, checked below.
    EXPECT_EQ(text.find('\xFF'), std::string::npos);
    EXPECT_NE(text.find("{PLAIN}\t1\t2\t1700000000\tChannel=1;\t6368616E6E656C=31\n"), std::string::npos);
    ExpectSameTable(ParseFixtureStates(text), table);
}

TEST(FixtureStates, ReadsStoredLinesLeniently) {
    // No address, empty fields column: fields come from the numbers.
    auto table = ParseFixtureStates("U\t12\t\tT\tChannel=12;\t\n");
    ExpectSameState(table.at("U"), State(12, std::nullopt, "T", "Channel=12;", {{"channel", "12"}}), "U");

    // Missing trailing columns are empty; blank lines are skipped.
    table = ParseFixtureStates("\n\nA\t5\t9\n\nB\n");
    ASSERT_EQ(table.size(), 2u);
    ExpectSameState(table.at("A"), State(5, 9, "", "", {{"channel", "5"}, {"absolute_address", "9"}}), "A");
    ExpectSameState(table.at("B"), State(std::nullopt, std::nullopt, "", "", {}), "B");

    // The later line with the same UUID wins.
    table = ParseFixtureStates("U\t1\t\tT1\th1\t\nU\t2\t\tT2\th2\t\n");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at("U").channel, 2);
    EXPECT_EQ(table.at("U").field_hash, "h2");

    // A seventh column other than the marker is ignored, and so is a marked
    // line whose text columns are not hexadecimal.
    table = ParseFixtureStates("U\t1\t\tT\th\t\tlater\nV\t1\t\tT\th\t\thex\n");
    EXPECT_EQ(table.at("U").field_hash, "h");
    // The line carries the marker hex, but h is not hexadecimal, so the text columns are taken as
    // they stand instead of being lost.
    EXPECT_EQ(table.at("V").field_hash, "h");
}

TEST(FixtureStates, FieldsColumnLosesOnlyMalformedEntries) {
    const std::string fields =
        "6368616E6E656C=3132"  // channel=12
        ";;noequals"           // empty item, item without '='
        ";=41"                 // empty key
        ";ZZ=41"               // key that does not decode
        ";61=ZZ"               // a=<bad value> -> a=""
        ";62=31;62=32";        // b=1 then b=2: later wins
    // The columns say 7 and 8 while the field entry says 12, so the result shows which source was
    // used.
    const auto table = ParseFixtureStates("U\t7\t8\tT\th\t" + fields + "\n");
    // Fields survived, so the numbers are not added.
    EXPECT_EQ(table.at("U").fields, (StringMap{{"channel", "12"}, {"a", ""}, {"b", "2"}}));

    // Nothing decodable: the numbers fill the fields.
    EXPECT_EQ(ParseFixtureStates("U\t7\t\tT\th\tZZ=ZZ\n").at("U").fields, (StringMap{{"channel", "7"}}));
}

TEST(FixtureStates, NumberColumns) {
    struct Case {
        std::string column;
        int32_t value;
    };
    // Leading white space and one sign are accepted, then decimal digits are read up to the first
    // other character: 7x gives 7 and 0x12 gives 0. Leading zeros do not count towards overflow,
    // so 100000 of them before 42 still give 42.
    const Case accepted[] = {
        {"7x", 7},
        {" \v-5", -5},
        {"+3", 3},
        {"0x12", 0},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {std::string(100000, '0') + "42", 42},
    };
    for (const Case& c : accepted) {
        EXPECT_EQ(ParseFixtureStates("U\t" + c.column + "\t" + c.column + "\n").at("U").channel, c.value)
            << c.column;
        EXPECT_EQ(ParseFixtureStates("U\t\t" + c.column + "\n").at("U").absolute_address, c.value)
            << c.column;
    }

    // Each of these lacks a digit after optional white space and at most one sign. The last
    // literal is split because a hexadecimal escape would otherwise take in the 1 that follows,
    // and its suffix keeps the zero byte.
    const std::string invalid[] = {"x7",
                                   "-",
                                   "+",
                                   " ",
                                   "--1",
                                   "+-1",
                                   "\x00"
                                   "1"s};
    for (const std::string& column : invalid) {
        EXPECT_THROW(ParseFixtureStates("U\t" + column + "\n"), std::invalid_argument) << column;
        EXPECT_THROW(ParseFixtureStates("U\t\t" + column + "\n"), std::invalid_argument) << column;
    }
    // The first two lie one step past each end of the 32-bit range. Too large a number gets its
    // own exception type, apart from a column with no number at all.
    const std::string out_of_range[] = {"2147483648", "-2147483649", "99999999999999999999",
                                        std::string(100000, '9')};
    for (const std::string& column : out_of_range) {
        // The message is cut to 20 characters because one of the columns is 100000 digits long.
        EXPECT_THROW(ParseFixtureStates("U\t" + column + "\n"), std::out_of_range) << column.substr(0, 20);
    }
    // One bad line fails the whole table, even after good lines.
    EXPECT_THROW(ParseFixtureStates("A\t1\t\tT\th\t\nB\tx\t\tT\th\t\n"), std::invalid_argument);
}

TEST(MakeFixtureState, CopiesThePayload) {
    FixturePayload payload;
    payload.vectorworks_uid = "{A1}";
    payload.channel = 12;
    payload.field_hash = "Channel=12;";
    payload.fields = {{"Channel", "12"}};

    // The payload's field is named Channel, yet the state has channel: its fields are built from
    // the numbers and not copied. The time becomes decimal text.
    const FixtureState state = MakeFixtureState(payload, 1700000000);
    ExpectSameState(state, State(12, std::nullopt, "1700000000", "Channel=12;", {{"channel", "12"}}), "{A1}");

    payload.channel.reset();
    payload.absolute_address = -4;
    // With the channel gone, its field entry goes too, and the address alone supplies the fields.
    ExpectSameState(MakeFixtureState(payload, 5),
                    State(std::nullopt, -4, "5", "Channel=12;", {{"absolute_address", "-4"}}), "{A1}");
}

TEST(FixtureStateMatches, ComparesNumbersAndFieldHashOnly) {
    const FixtureState stored = State(12, std::nullopt, "1", "Channel=12;", {{"channel", "12"}});
    struct Case {
        const char* name;
        std::optional<int32_t> channel;
        std::optional<int32_t> address;
        std::string field_hash;
        bool matches;
    };
    // A missing number equals only another missing number, so adding or dropping one counts as a
    // change. The field hash is compared as exact text: one trailing space is enough to differ.
    const Case cases[] = {
        {"same", 12, std::nullopt, "Channel=12;", true},
        {"no channel", std::nullopt, std::nullopt, "Channel=12;", false},
        {"other channel", 13, std::nullopt, "Channel=12;", false},
        {"address added", 12, 1, "Channel=12;", false},
        {"other field hash", 12, std::nullopt, "Channel=12; ", false},
        {"empty field hash", 12, std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        FixturePayload payload;
        payload.channel = c.channel;
        payload.absolute_address = c.address;
        payload.field_hash = c.field_hash;
        EXPECT_EQ(FixtureStateMatches(payload, stored), c.matches) << c.name;
    }
    // updated_at and fields take no part.
    FixtureState other = stored;
    other.updated_at = "999";
    other.fields.clear();
    FixturePayload payload;
    payload.channel = 12;
    payload.field_hash = "Channel=12;";
    EXPECT_TRUE(FixtureStateMatches(payload, other));
}

}  // namespace
}  // namespace RGSync
