/*
 * Checks the text forms in which the field mapping and the known field names are stored. A mapping
 * entry is a key, a tab and a value on one line; when either text cannot stand as plain UTF-8 on a
 * line, both columns are written in hexadecimal and a third column "hex" marks the line. The tests
 * fix the exact plain text first, then the parser's tolerance, then round trips through the marked
 * form.
 */
#include "state/field_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RGSync {
namespace {

TEST(FieldMapping, PlainEntriesUseOneTabSeparatedLineEach) {
    EXPECT_EQ(FormatFieldMapping({}), "");
    EXPECT_EQ(FormatFieldMapping({{"channel", "Channel"}}), "channel\tChannel\n");
    // An entry with an empty key is dropped, while one with an empty value keeps its line and its
    // tab.
    EXPECT_EQ(FormatFieldMapping({{"", "ignored"}}), "");
    EXPECT_EQ(FormatFieldMapping({{"purpose", ""}}), "purpose\t\n");
}

TEST(FieldMapping, ParsesTheLineForm) {
    struct Case {
        const char* name;
        std::string text;
        StringMap expected;
    };
    // In the "key\tvalue\thex" case the first two columns are not hexadecimal digits, so the
    // marker is disregarded like any other third column.
    const Case cases[] = {
        {"empty text", "", {}},
        {"two lines",
         "channel\tChannel\nunit\tUnit Number\n",
         {{"channel", "Channel"}, {"unit", "Unit Number"}}},
        {"no final line feed", "a\tb", {{"a", "b"}}},
        {"no tab: empty value", "position\n", {{"position", ""}}},
        {"leading tab: skipped", "\tChannel\n", {}},
        {"blank lines skipped", "\n\na\tb\n\n", {{"a", "b"}}},
        {"third column ignored", "a\tb\tc\td\n", {{"a", "b"}}},
        {"later line wins", "a\t1\na\t2\n", {{"a", "2"}}},
        {"carriage return kept", "a\tb\r\n", {{"a", "b\r"}}},
        {"marked line that is not hexadecimal reads plain", "key\tvalue\thex\n", {{"key", "value"}}},
        {"marked line with an empty decoded key: skipped", "\t41\thex\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFieldMapping(c.text), c.expected) << c.name;
}

TEST(FieldMapping, ControlCharactersInKeysOrValuesSurviveARoundTrip) {
    // The value "4142" would decode to "AB", so it survives only because the marker, not the look
    // of the text, decides whether a line is decoded.
    const StringMap mapping = {
        {"channel", "Channel"}, {"notes", "Note\tA"}, {"multi\nline", "Value"},
        {"crlf", "Value\r\n"},  {"hexlike", "4142"},
    };
    const std::string text = FormatFieldMapping(mapping);
    EXPECT_NE(text.find("channel\tChannel\n"), std::string::npos);
    // Only the value of "notes" holds a tab (the 09 before the final 41), yet the key is encoded
    // too. The "channel" entry beside it stays plain.
    EXPECT_NE(text.find("6E6F746573\t4E6F74650941\thex\n"), std::string::npos);
    EXPECT_EQ(ParseFieldMapping(text), mapping);
}

TEST(KnownFields, NonEmptyNamesOneLineEachInOrder) {
    const std::vector<std::string> names = {"Channel", "", "Unit Number", "Purpose"};
    EXPECT_EQ(FormatKnownFields(names), "Channel\nUnit Number\nPurpose\n");
    EXPECT_EQ(ParseKnownFields("Channel\nUnit Number\nPurpose\n"),
              (std::vector<std::string>{"Channel", "Unit Number", "Purpose"}));
    // "B" before "A" shows that names keep their stored order and are not sorted.
    EXPECT_EQ(ParseKnownFields("\n\nB\n\nA"), (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(ParseKnownFields("").empty());
    // A line with a tab but no marker is a name as it stands.
    EXPECT_EQ(ParseKnownFields("A\tB\n"), (std::vector<std::string>{"A\tB"}));
}

// The host stores settings as text: a table holding control characters or
// bytes that are not UTF-8 is written as plain UTF-8 lines and reads back
// unchanged; well-formed multi-byte text stays readable.
TEST(FieldTables, TextsTheHostCannotStoreAreEncodedAndRoundTrip) {
    const std::vector<std::string> awkward = {
        "Gobo \xFF",     // a byte that never occurs in UTF-8
        "Cut\xC3",       // a truncated sequence
        "Over\xC0\xAF",  // an overlong form
        "Surrogate \xED\xA0\x80",
        "multi\nline",
    };
    for (const std::string& text : awkward) {
        // The awkward text serves once as a value and once as a key, so both columns are tried.
        const StringMap mapping = {{"channel", "Channel"}, {"gobo", text}, {text, "Value"}};
        const std::string stored_mapping = FormatFieldMapping(mapping);
        EXPECT_EQ(ParseFieldMapping(stored_mapping), mapping) << text;
        const std::vector<std::string> names = {"Channel", text, "Purpose"};
        const std::string stored_names = FormatKnownFields(names);
        EXPECT_EQ(ParseKnownFields(stored_names), names) << text;
        for (const std::string& stored : {stored_mapping, stored_names}) {
            // The cast matters where char is signed: byte 0xFF would be -1 there and pass the
            // comparison.
            for (const char c : stored) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << text;
        }
    }
    // Sequences of two, three and four bytes must all stay unencoded.
    const StringMap readable = {{"purpose", "Éclairage \xE2\x82\xAC \xF0\x9F\x92\xA1"}};
    EXPECT_EQ(FormatFieldMapping(readable), "purpose\t" + readable.at("purpose") + "\n");
    EXPECT_EQ(FormatKnownFields({"Éclairage"}), "Éclairage\n");
}

}  // namespace
}  // namespace RGSync
