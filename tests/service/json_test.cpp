#include "service/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace RGSync {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

TEST(EscapeJsonStringTest, EscapesQuotesBackslashesAndControlBytesOnly) {
    EXPECT_EQ(EscapeJsonString("a\"b\\c/d"), "a\\\"b\\\\c/d");
    EXPECT_EQ(EscapeJsonString("\b\t\n\f\r"), "\\b\\t\\n\\f\\r");
    // 0x1f is the last control byte that gets an escape below 0x20, and 0x7f passes through
    // unchanged. The explicit length matters on the next line, where a view made from the bare
    // literal would be empty.
    EXPECT_EQ(EscapeJsonString(std::string_view("\x01\x1f\x7f", 3)), "\\u0001\\u001f\x7f");
    EXPECT_EQ(EscapeJsonString(std::string_view("\0", 1)), "\\u0000");
    // Bytes from 0x80 up must pass through. Where char is signed they are negative, so a bare
    // comparison with 0x20 would take these UTF-8 sequences for control characters.
    EXPECT_EQ(EscapeJsonString("Vorb\xC3\xBChne \xE2\x82\xAC"), "Vorb\xC3\xBChne \xE2\x82\xAC");
    EXPECT_EQ(EscapeJsonString(""), "");
}

TEST(EscapeJsonStringTest, EveryByteRoundTripsThroughAJsonParser) {
    std::string all;
    // Zero is left out because it has its own case above, and bytes from 0x80 up because one of
    // them alone is not valid UTF-8 and the parser would throw.
    for (int byte = 1; byte < 0x80; ++byte) {
        all += static_cast<char>(byte);
    }
    const auto parsed = nlohmann::json::parse("\"" + EscapeJsonString(all) + "\"");
    EXPECT_EQ(parsed.get<std::string>(), all);
}

TEST(WriteJsonStringMapTest, WritesEveryNonEmptyKeyAsAStringMember) {
    std::string out = "prefix";
    WriteJsonStringMap(out, {{"Channel", "12"}, {"Name \"A\"", "line\nbreak"}, {"", "dropped"}});
    // The object is appended to what out already holds, so the six characters of "prefix" are cut
    // off before parsing. Comparing parsed values leaves the order of the members open.
    ASSERT_TRUE(out.starts_with("prefix{"));
    const auto parsed = nlohmann::json::parse(out.substr(6));
    EXPECT_EQ(parsed, (nlohmann::json{{"Channel", "12"}, {"Name \"A\"", "line\nbreak"}}));

    std::string single;
    WriteJsonStringMap(single, {{"a b", "1"}});
    EXPECT_EQ(single, R"({"a b":"1"})");
}

TEST(WriteJsonStringMapTest, EmptyMapsGiveAnEmptyObject) {
    std::string out;
    WriteJsonStringMap(out, {});
    WriteJsonStringMap(out, {{"", "x"}});
    EXPECT_EQ(out, "{}{}");
}

// Only the object's own members count: a nested member, a string value that
// reads like a member name, or a member inside an array element never stands
// in for it, whatever comes first. Members may come in any order.
TEST(FindJsonKeyTest, ReadsTheObjectsOwnMembersOnly) {
    const std::string text = R"({"fixture":{"id":"nested"},"list":[{"id":"in array"}],"id":"top"})";
    EXPECT_EQ(FindJsonString(text, "id"), "top");
    EXPECT_EQ(FindJsonString(R"({"fixture":{"id":"nested"}})", "id"), std::nullopt);
    EXPECT_EQ(FindJsonString(text, "missing"), std::nullopt);
    // A string value equal to the quoted key, followed by what looks like
    // its value.
    EXPECT_EQ(FindJsonString(R"({"a":"id","b":"x","id":"y"})", "id"), "y");
    EXPECT_EQ(FindJsonString(R"({"a":"id","b":"x"})", "id"), std::nullopt);
    EXPECT_EQ(FindJsonInt(R"({"note":"\"n\":5","n":7})", "n"), 7);
    // The first of two members with one key wins; keys match as written.
    EXPECT_EQ(FindJsonString(R"({"id":"a","id":"b"})", "id"), "a");
    EXPECT_EQ(FindJsonString(R"({"i\u0064":"escaped"})", "id"), std::nullopt);
    // Not an object, or a member only after a malformed one: absent.
    EXPECT_EQ(FindJsonString(R"("id":"x")", "id"), std::nullopt);
    EXPECT_EQ(FindJsonString(R"([{"id":"x"}])", "id"), std::nullopt);
    EXPECT_EQ(FindJsonString(R"({"a" 1,"id":"x"})", "id"), std::nullopt);
    EXPECT_EQ(FindJsonString(R"( {"a":[1,{"b":2}],"c":true, "id" : "x" } )", "id"), "x");
}

TEST(FindJsonBoolTest, ReadsTrueAndLeadingOne) {
    const std::pair<std::string, bool> cases[] = {
        {R"({"k":true})", true},    {R"({"k": 1})", true},     {R"({"k":10})", true},
        {R"({"k":1.5})", true},     {R"({"k":false})", false}, {R"({"k":0})", false},
        {R"({"k":"true"})", false}, {R"({"k" true})", false},  {R"({"other":true})", false},
        {R"({"k":)", false},        {R"({"k" x:true})", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(FindJsonBool(text, "k"), expected) << text;
    }
}

TEST(FindJsonIntTest, ReadsSignAndDigitsWithin32Bits) {
    // Reading stops at the first character that is not a digit, so 12.9 gives 12 and 1e5 gives 1.
    // A value outside 32 bits gives no result instead of being clamped. The limit is on the value,
    // not the length: twelve digits with leading zeros still give 7.
    const std::pair<std::string, std::optional<int32_t>> cases[] = {
        {R"({"k":"5"})", std::nullopt},
        {R"({"k":-3})", -3},
        {R"({"k":+7})", 7},
        {R"({"k":12.9})", 12},
        {R"({"k":1e5})", 1},
        {R"({"k": 42 })", 42},
        {R"({"k":12345678901})", std::nullopt},
        {R"({"k":2147483647})", 2147483647},
        {R"({"k":2147483648})", std::nullopt},
        {R"({"k":-2147483648})", -2147483647 - 1},
        {R"({"k":-2147483649})", std::nullopt},
        {R"({"k":000000000007})", 7},
        {R"({"k":null})", std::nullopt},
        {R"({"k":-})", std::nullopt},
        {R"({"k":-x})", std::nullopt},
        {R"({"k":true})", std::nullopt},
        {R"({"k":)", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(FindJsonInt(text, "k"), expected) << text;
    }
}

TEST(FindJsonStringTest, ReadsQuotedValuesOnly) {
    EXPECT_EQ(FindJsonString(R"({"k" :  "v a l"})", "k"), "v a l");
    EXPECT_EQ(FindJsonString(R"({"k":""})", "k"), "");
    EXPECT_EQ(FindJsonString(R"({"k":"a\"b\\c\/d"})", "k"), "a\"b\\c/d");
    EXPECT_EQ(FindJsonString(R"({"k":"\b\f\n\r\t"})", "k"), "\b\f\n\r\t");
    EXPECT_EQ(FindJsonString(R"({"k":null})", "k"), std::nullopt);
    EXPECT_EQ(FindJsonString(R"({"k":12})", "k"), std::nullopt);
    EXPECT_EQ(FindJsonString(R"({"k":"unclosed)", "k"), std::nullopt);
    EXPECT_EQ(FindJsonString(R"({"k":"ends in escaped quote\"})", "k"), std::nullopt);
}

TEST(FindJsonStringArrayTest, KeepsNonEmptyStringsUpToTheFirstNonString) {
    EXPECT_THAT(FindJsonStringArray(R"({"k":["a","","b"]})", "k"), ElementsAre("a", "b"));
    EXPECT_THAT(FindJsonStringArray(R"({"k":[ "a" , "b" ,"c"]})", "k"), ElementsAre("a", "b", "c"));
    EXPECT_THAT(FindJsonStringArray(R"({"k":[1,"a"]})", "k"), IsEmpty());
    // A non-string ends the reading for good: "b" after the 2 is lost, whereas empty strings are
    // merely skipped.
    EXPECT_THAT(FindJsonStringArray(R"({"k":["a",2,"b"]})", "k"), ElementsAre("a"));
    EXPECT_THAT(FindJsonStringArray(R"({"k":"a"})", "k"), IsEmpty());
    EXPECT_THAT(FindJsonStringArray(R"({"k":[]})", "k"), IsEmpty());
    EXPECT_THAT(FindJsonStringArray(R"({"x":["a"]})", "k"), IsEmpty());
    // A string cut off by the end of the text is taken as far as it goes.
    EXPECT_THAT(FindJsonStringArray(R"({"k":["a","b)", "k"), ElementsAre("a", "b"));
    // Elements may follow each other without a comma.
    EXPECT_THAT(FindJsonStringArray(R"({"k":["a" "b"]})", "k"), ElementsAre("a", "b"));
}

TEST(FindJsonObjectTest, ReturnsTheBalancedObjectText) {
    const std::string text = R"({"k" : {"a":{"b":"}"},"c":[{}]}, "z":1})";
    EXPECT_EQ(FindJsonObject(text, "k"), R"({"a":{"b":"}"},"c":[{}]})");
    EXPECT_EQ(FindJsonObject(R"({"k":{}})", "k"), "{}");
    EXPECT_EQ(FindJsonObject(R"({"k":[{}]})", "k"), std::nullopt);
    EXPECT_EQ(FindJsonObject(R"({"k":{"a":{})", "k"), std::nullopt);
    // The value's quote is never closed, so both braces count as string content and the object has
    // no end.
    EXPECT_EQ(FindJsonObject(R"({"k":{"a":"}})", "k"), std::nullopt);
    // Only white space may stand between the key and its colon.
    EXPECT_EQ(FindJsonObject(R"({"k" x:{}})", "k"), std::nullopt);
    EXPECT_EQ(FindJsonObject(R"({"k"})", "k"), std::nullopt);
}

TEST(FindJsonObjectTest, NestedLookupsReadTheReturnedText) {
    const std::string text = R"({"session":{"id":"s-1","cursor":7},"id":"top"})";
    const auto session = FindJsonObject(text, "session");
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(FindJsonString(*session, "id"), "s-1");
    EXPECT_EQ(FindJsonInt(*session, "cursor"), 7);
}

TEST(FindJsonObjectArrayTest, ReturnsEachObjectElement) {
    const std::string text = R"({"items":[{"a":"}"},{"b":{"c":[1,2]}}],"after":[{"x":1}]})";
    EXPECT_THAT(FindJsonObjectArray(text, "items"), ElementsAre(R"({"a":"}"})", R"({"b":{"c":[1,2]}})"));
    EXPECT_THAT(FindJsonObjectArray(R"({"k":[1,"{",{"a":1},null]})", "k"), ElementsAre(R"({"a":1})"));
    EXPECT_THAT(FindJsonObjectArray(R"({"k":[]})", "k"), IsEmpty());
    EXPECT_THAT(FindJsonObjectArray(R"({"k":1})", "k"), IsEmpty());
    // The key's own value only; an array nested in an element is not read.
    EXPECT_THAT(FindJsonObjectArray(R"({"k":1,"z":[{"q":2}]})", "k"), IsEmpty());
    EXPECT_THAT(FindJsonObjectArray(R"({"k":[[{"q":2}],{"r":3}]})", "k"), ElementsAre(R"({"r":3})"));
    // An element cut off by the end of the text is dropped.
    EXPECT_THAT(FindJsonObjectArray(R"({"k":[{"a":1},{"b":2)", "k"), ElementsAre(R"({"a":1})"));
    // A bracket of the other kind never closes an element: the walk ends there.
    EXPECT_THAT(FindJsonObjectArray(R"({"k":[{"a":1},{"b":"x"],{"c":3}]})", "k"), ElementsAre(R"({"a":1})"));
    EXPECT_FALSE(IsWholeJsonObject(R"({"a":[}})"));
    EXPECT_FALSE(IsWholeJsonObject(R"({"a":{]})"));
    EXPECT_TRUE(IsWholeJsonObject(R"({"a":[{}],"b":{"c":[]}})"));
}

TEST(FindJsonStringMapTest, ReadsAFlatMemberList) {
    // The later of two equal keys wins, and an unquoted value is kept as its raw text without the
    // blanks around it.
    EXPECT_THAT(FindJsonStringMap(R"({"m":{"k":"v","k":"w", "n" :  5 }})", "m"),
                UnorderedElementsAre(Pair("k", "w"), Pair("n", "5")));
    EXPECT_THAT(FindJsonStringMap(R"({"m":{"t":true,"z":null,"s":"a,b","e":""}})", "m"),
                UnorderedElementsAre(Pair("t", "true"), Pair("z", "null"), Pair("s", "a,b"), Pair("e", "")));
    EXPECT_THAT(FindJsonStringMap(R"({"m":{}})", "m"), IsEmpty());
    EXPECT_THAT(FindJsonStringMap(R"({"m":"x"})", "m"), IsEmpty());
    // The pair itself is complete, but the enclosing object has no closing brace, so nothing is
    // read.
    EXPECT_THAT(FindJsonStringMap(R"({"m":{"a":"1")", "m"), IsEmpty());
}

TEST(FindJsonStringMapTest, StopsAtTheFirstMalformedMember) {
    EXPECT_THAT(FindJsonStringMap(R"({"m":{"a":"1", 2:"x", "b":"2"}})", "m"),
                UnorderedElementsAre(Pair("a", "1")));
    EXPECT_THAT(FindJsonStringMap(R"({"m":{"a":"1","b" "2"}})", "m"), UnorderedElementsAre(Pair("a", "1")));
    EXPECT_THAT(FindJsonStringMap(R"({"m":{"a":"1" "b":"2"}})", "m"), UnorderedElementsAre(Pair("a", "1")));
    EXPECT_THAT(FindJsonStringMap(R"({"m":{"a":"1" junk ,"b":"2"}})", "m"),
                UnorderedElementsAre(Pair("a", "1")));
    // A member whose value is an object or an array is left out whole: its
    // own members never become members of the map.
    EXPECT_THAT(FindJsonStringMap(R"({"m":{"o":{"x":1,"y":2},"l":["z",3],"c":"5"}})", "m"),
                UnorderedElementsAre(Pair("c", "5")));
}

TEST(BoundedLookupsTest, KeepTheFirstEntriesOnly) {
    EXPECT_THAT(FindJsonStringArrayUpTo(R"({"k":["a","","b","c"]})", "k", 2), ElementsAre("a", "b"));
    EXPECT_THAT(FindJsonStringArrayUpTo(R"({"k":["a"]})", "k", 0), IsEmpty());
    // A later member for a kept key still replaces its value; new keys do not
    // come in once the map is full.
    EXPECT_THAT(FindJsonStringMapUpTo(R"({"m":{"a":"1","b":"2","c":"3","a":"4"}})", "m", 2),
                UnorderedElementsAre(Pair("a", "4"), Pair("b", "2")));

    std::vector<std::string> visited;
    // Returning false ends the visit. After {"n":1} the size is 1 and it goes on; the 2 is
    // skipped; the second object brings the size to 2, so {"n":4} is not delivered.
    VisitJsonObjectArray(R"({"k":[{"n":1},2,{"n":{"x":3}},{"n":4}]})", "k",
                         [&visited](std::string_view element) {
                             visited.emplace_back(element);
                             return visited.size() < 2;
                         });
    EXPECT_THAT(visited, ElementsAre(R"({"n":1})", R"({"n":{"x":3}})"));
}

TEST(TrimWhitespaceTest, RemovesTheClassicWhiteSpaceFromBothEnds) {
    EXPECT_EQ(TrimWhitespace(" \t\n\v\f\r a b \r\n"), "a b");
    EXPECT_EQ(TrimWhitespace(" \t "), "");
    EXPECT_EQ(TrimWhitespace(""), "");
    // 0xA0 is the second byte of a UTF-8 no-break space. Trimming it as a Latin-1 blank would cut
    // the character in half.
    EXPECT_EQ(TrimWhitespace("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
}

}  // namespace
}  // namespace RGSync
