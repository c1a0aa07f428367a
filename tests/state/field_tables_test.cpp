#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/field_tables.h"

namespace RGSync {
namespace {

TEST(FieldMapping, PlainEntriesUseOneTabSeparatedLineEach) {
    EXPECT_EQ(FormatFieldMapping({}), "");
    EXPECT_EQ(FormatFieldMapping({{"channel", "Channel"}}), "channel\tChannel\n");
    EXPECT_EQ(FormatFieldMapping({{"", "ignored"}}), "");
    EXPECT_EQ(FormatFieldMapping({{"purpose", ""}}), "purpose\t\n");
}

TEST(FieldMapping, ParsesTheLineForm) {
    struct Case {
        const char* name;
        std::string text;
        StringMap expected;
    };
    const Case cases[] = {
        {"empty text", "", {}},
        {"two lines", "channel\tChannel\nunit\tUnit Number\n", {{"channel", "Channel"}, {"unit", "Unit Number"}}},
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
    const StringMap mapping = {
        {"channel", "Channel"},
        {"notes", "Note\tA"},
        {"multi\nline", "Value"},
        {"crlf", "Value\r\n"},
        {"hexlike", "4142"},
    };
    const std::string text = FormatFieldMapping(mapping);
    EXPECT_NE(text.find("channel\tChannel\n"), std::string::npos);
    EXPECT_NE(text.find("6E6F746573\t4E6F74650941\thex\n"), std::string::npos);
    EXPECT_EQ(ParseFieldMapping(text), mapping);
}

TEST(KnownFields, NonEmptyNamesOneLineEachInOrder) {
    const std::vector<std::string> names = {"Channel", "", "Unit Number", "Purpose"};
    EXPECT_EQ(FormatKnownFields(names), "Channel\nUnit Number\nPurpose\n");
    EXPECT_EQ(ParseKnownFields("Channel\nUnit Number\nPurpose\n"),
              (std::vector<std::string>{"Channel", "Unit Number", "Purpose"}));
    EXPECT_EQ(ParseKnownFields("\n\nB\n\nA"), (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(ParseKnownFields("").empty());
    // A name with a line feed is not escaped: it reads back as two names.
    EXPECT_EQ(ParseKnownFields(FormatKnownFields({"a\nb"})), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace RGSync
