// Strings read from service responses have their JSON escapes decoded, the
// same way in every lookup that returns strings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "service/json.h"

namespace RGSync {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

const std::string kReplacement = "\xEF\xBF\xBD";

struct DecodeCase {
    std::string body;  // the text between the quotes, as the service sends it
    std::string decoded;
};

const DecodeCase kDecodeCases[] = {
    {R"(Vorb\u00fchne)", "Vorb\xC3\xBChne"},
    {R"(caf\u00E9)", "caf\xC3\xA9"},
    {R"(\u0041\u07ff\u0800\u20ac\uffff)", "A\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
    {R"(\ud83d\ude00!)", "\xF0\x9F\x98\x80!"},
    {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
    {R"(a\u0000b)", std::string("a\0b", 3)},
    {R"(line\nbreak\ttab\r\f\b)", "line\nbreak\ttab\r\f\b"},
    {R"(\"\\\/)", "\"\\/"},
    // A lone surrogate becomes U+FFFD; the rest of the value stays.
    {R"(\ud83dx)", kReplacement + "x"},
    {R"(x\ud83d)", "x" + kReplacement},
    {R"(\ude00y)", kReplacement + "y"},
    {R"(\ud83d\u0041)", kReplacement + "A"},
    {R"(\ud83d\ud83d\ude00)", kReplacement + "\xF0\x9F\x98\x80"},
    {R"(\ud83d\n)", kReplacement + "\n"},
    // \u without four hex digits keeps its characters; what follows is read.
    {R"(\u00zz!)", R"(\u00zz!)"},
    {R"(\u12\n)", "\\u12\n"},
    {R"(end\u12)", R"(end\u12)"},
    {R"(\ud83d\uzz)", kReplacement + R"(\uzz)"},
    {R"(\u-123)", R"(\u-123)"},
    // Other escapes that are not JSON keep the backslash too.
    {R"(C:\Temp\q)", R"(C:\Temp\q)"},
};

TEST(JsonStringDecodingTest, EveryStringLookupDecodesTheSameWay) {
    for (const auto& c : kDecodeCases) {
        const std::string quoted = "\"" + c.body + "\"";
        EXPECT_EQ(FindJsonString("{\"k\":" + quoted + "}", "k"), c.decoded) << c.body;
        EXPECT_THAT(FindJsonStringArray("{\"k\":[\"a\"," + quoted + "]}", "k"), ElementsAre("a", c.decoded))
            << c.body;
        EXPECT_THAT(FindJsonStringMap("{\"k\":{" + quoted + ":" + quoted + "}}", "k"),
                    UnorderedElementsAre(Pair(c.decoded, c.decoded)))
            << c.body;
    }
}

TEST(JsonStringDecodingTest, ReadsWhatAJsonWriterEscapedToAscii) {
    const std::string values[] = {
        "Vorb\xC3\xBChne",
        "Truss \xE2\x80\x94 DS \xF0\x9F\x8E\xAD \xE6\xBC\xA2\xE5\xAD\x97",
        std::string("ctl \x01\x1f\x7f \0 end", 13),
        "quote \" backslash \\ slash / \n\r\t",
    };
    for (const auto& value : values) {
        const nlohmann::json document = {{"name", value}, {"list", {value}}, {"map", {{value, value}}}};
        const std::string text = document.dump(-1, ' ', /*ensure_ascii=*/true);
        EXPECT_EQ(FindJsonString(text, "name"), value) << text;
        EXPECT_THAT(FindJsonStringArray(text, "list"), ElementsAre(value)) << text;
        EXPECT_THAT(FindJsonStringMap(text, "map"), UnorderedElementsAre(Pair(value, value))) << text;
    }
}

// Bytes that are not UTF-8 become U+FFFD, one for each maximal ill-formed
// part; well-formed sequences around them stay.
const DecodeCase kInvalidUtf8Cases[] = {
    {"a\xFF b", "a" + kReplacement + " b"},
    {"\x80", kReplacement},                                        // a stray continuation byte
    {"\xC0\xAF", kReplacement + kReplacement},                     // an overlong slash
    {"\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},  // an overlong form
    {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // an encoded surrogate
    {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},  // above U+10FFFF
    {"\xF5\x80z", kReplacement + kReplacement + "z"},
    {"x\xE2\x82", "x" + kReplacement},  // cut short by the end of the string
    {"\xE2\x82x\xC3", kReplacement + "x" + kReplacement},
    {"\xF0\x9F\x8E\\n", kReplacement + "\n"},  // cut short by an escape
    {"\xC3\\u00e9", kReplacement + "\xC3\xA9"},
    {"\\\xC3\xA9", "\\\xC3\xA9"},  // a backslash before a letter stays, the letter too
    {"\\\xFF", "\\" + kReplacement},
    // Well-formed edges stay as they are.
    {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
    {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
};

TEST(JsonStringDecodingTest, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
    for (const auto& c : kInvalidUtf8Cases) {
        SCOPED_TRACE(testing::PrintToString(c.body));
        const std::string quoted = "\"" + c.body + "\"";
        EXPECT_EQ(FindJsonString("{\"k\":" + quoted + "}", "k"), c.decoded);
        EXPECT_THAT(FindJsonStringArray("{\"k\":[" + quoted + "]}", "k"), ElementsAre(c.decoded));
        EXPECT_THAT(FindJsonStringMap("{\"k\":{" + quoted + ":" + quoted + "}}", "k"),
                    UnorderedElementsAre(Pair(c.decoded, c.decoded)));
    }
    // Raw values are not decoded, but made valid all the same.
    EXPECT_THAT(FindJsonStringMap("{\"m\":{\"n\": 1\xFF\xC3\xA9\xE2\x82 }}", "m"),
                UnorderedElementsAre(Pair("n", "1" + kReplacement + "\xC3\xA9" + kReplacement)));
}

TEST(JsonStringDecodingTest, RawMapValuesAreTrimmedNotDecoded) {
    EXPECT_THAT(FindJsonStringMap(R"({"m":{"n": \u00e9\n ,"x":"\u00e9"}})", "m"),
                UnorderedElementsAre(Pair("n", R"(\u00e9\n)"), Pair("x", "\xC3\xA9")));
}

TEST(JsonStringDecodingTest, ACutOffArrayStringKeepsItsTrailingBackslash) {
    EXPECT_THAT(FindJsonStringArray(R"({"k":["a","b\)", "k"), ElementsAre("a", "b\\"));
    EXPECT_THAT(FindJsonStringArray(R"({"k":["a","\u00e9\u00)", "k"), ElementsAre("a", "\xC3\xA9\\u00"));
}

}  // namespace
}  // namespace RGSync
