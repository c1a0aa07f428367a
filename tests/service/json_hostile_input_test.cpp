// Response texts come from a network peer and may be anything. Every lookup
// must stay in bounds (the suite runs under AddressSanitizer), terminate, and
// keep to linear time: the large inputs below would not finish in the test
// timeout if any lookup were quadratic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "service/http_transport.h"
#include "service/json.h"

namespace RGSync {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Looks at the outer braces only, not at whether those inside balance. The size test comes first
// because front() and back() are undefined on an empty view.
bool IsObjectText(std::string_view text) {
    return text.size() >= 2 && text.front() == '{' && text.back() == '}';
}

// Utf8ToWide accepts well-formed UTF-8 only (and gives an empty text for the
// rest).
bool IsValidUtf8(const std::string& text) {
    // The empty text needs its own test: Utf8ToWide returns an empty result both for empty input
    // and for invalid input.
    return text.empty() || !Utf8ToWide(text).empty();
}

// Runs every lookup and checks what must hold for any text.
void RunEveryLookup(std::string_view text, std::string_view key) {
    SCOPED_TRACE(testing::Message() << "key " << key);
    (void)FindJsonBool(text, key);
    (void)FindJsonInt(text, key);
    const auto string_value = FindJsonString(text, key);
    if (string_value) {
        // A byte that is not UTF-8 becomes the three bytes of U+FFFD.
        EXPECT_LE(string_value->size(), 3 * text.size());
        EXPECT_TRUE(IsValidUtf8(*string_value));
    }
    // Array elements must not be empty, so a lookup has to drop "" entries. The string map further
    // down has no such rule for its names or values.
    for (const auto& element : FindJsonStringArray(text, key)) {
        EXPECT_FALSE(element.empty());
        EXPECT_TRUE(IsValidUtf8(element));
    }
    const auto object = FindJsonObject(text, key);
    if (object) {
        EXPECT_TRUE(IsObjectText(*object));
        // The object must be a verbatim slice of the input, with nothing unescaped or reformatted
        // on the way.
        EXPECT_NE(text.find(*object), std::string_view::npos);
    }
    for (const auto& element : FindJsonObjectArray(text, key)) {
        EXPECT_TRUE(IsObjectText(element));
    }
    for (const auto& [member, value] : FindJsonStringMap(text, key)) {
        EXPECT_TRUE(IsValidUtf8(member));
        EXPECT_TRUE(IsValidUtf8(value));
    }
    (void)TrimWhitespace(text);
}

const std::string kResponse =
    R"({"ok":true,"cursor":-42,"session":{"id":"s-1","adoption_id":null},)"
    R"("fields":["Channel","Unit \"A\"","Vorb\u00fchne \ud83c\udfad"],)"
    R"("instructions":[{"instruction_id":"i-1","values":{"Channel":"12","Dimmer":7,"Note":"a,b}"},)"
    R"("fixture_id":3},{"instruction_id":"i-2","values":{"Name":"x\\y\n"}}],"done":1})";

const char* const kResponseKeys[] = {"ok",     "cursor", "session",     "id",   "fields", "instructions",
                                     "values", "Name",   "adoption_id", "done", "missing"};

TEST(JsonHostileInputTest, EveryCutOffResponseIsReadSafely) {
    // Runs from the empty text to the complete response, so the end falls once behind each byte,
    // including in the middle of escapes, keys and numbers.
    for (size_t length = 0; length <= kResponse.size(); ++length) {
        const std::string_view prefix(kResponse.data(), length);
        for (const char* key : kResponseKeys) {
            RunEveryLookup(prefix, key);
        }
    }
    // Cut inside the instructions array: the complete element is kept.
    const std::string cut = kResponse.substr(0, kResponse.find("{\"instruction_id\":\"i-2\"") + 10);
    // The text now ends in {"instruct, ten characters into the second element. That element is
    // dropped, and "Name" lies behind the cut.
    EXPECT_EQ(FindJsonObjectArray(cut, "instructions").size(), 1u);
    EXPECT_EQ(FindJsonString(cut, "Name"), std::nullopt);
}

TEST(JsonHostileInputTest, RandomTextsOfJsonPunctuationAreReadSafely) {
    static constexpr char kAlphabet[] = "{}[]\":,\\ u0d8ef1tnrl-+5\n\x80\xff";
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 random(20260113);
    std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 1);  // the last pick is NUL
    std::uniform_int_distribution<size_t> length(0, 48);
    for (int round = 0; round < 4000; ++round) {
        // Half of the texts start with the key, so that the random part is read as its value;
        // without this, few would get past the key search.
        std::string text = (round % 2 == 0) ? "\"k\":" : "";
        const size_t size = length(random);
        for (size_t i = 0; i < size; ++i) {
            text += kAlphabet[pick(random)];
        }
        RunEveryLookup(text, "k");
    }
}

TEST(JsonHostileInputTest, RandomBytesAroundUtf8AreReadAsValidUtf8) {
    // Lead bytes of every length, the edges of the continuation ranges, bytes
    // that never occur in UTF-8, and the JSON punctuation that cuts strings.
    static constexpr char kAlphabet[] =
        "\"\\:,{}[]au\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xED\xEF\xF0\xF4\xF5\xFF";
    std::mt19937 random(20260611);
    // Here the upper bound is the last written byte, \xFF; unlike in the test above, the
    // terminating NUL is not picked.
    std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
    std::uniform_int_distribution<size_t> length(0, 40);
    for (int round = 0; round < 4000; ++round) {
        // Opens a string value, a string array or a map in turn, so that the random bytes land
        // inside a string in each of the three decoders.
        std::string text = round % 3 == 0 ? "\"k\":\"" : (round % 3 == 1 ? "\"k\":[\"" : "\"k\":{\"");
        const size_t size = length(random);
        for (size_t i = 0; i < size; ++i) {
            text += kAlphabet[pick(random)];
        }
        RunEveryLookup(text, "k");
        // The same bytes once more with a closing quote: an unclosed string may yield no value,
        // which would leave its decoding unchecked.
        RunEveryLookup(text + "\"]}", "k");
    }
}

TEST(JsonHostileInputTest, EmbeddedNulBytesAreOrdinaryBytes) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes behind the first NUL; a plain literal converted to std::string
    // would end there.
    const std::string text =
        "{\"a\":\"x\0y\",\"k\0\":1,\"k\":\"v\0w\",\"m\":{\"\0\":\"\0\"},\"l\":[\"\0\"]}"s;
    EXPECT_EQ(FindJsonString(text, "a"), "x\0y"s);
    // The key "k\0" stands earlier in the text and must not be taken for "k", so keys are compared
    // by their full length.
    EXPECT_EQ(FindJsonString(text, "k"), "v\0w"s);
    EXPECT_EQ(FindJsonInt(text, "k\0"s), 1);
    EXPECT_THAT(FindJsonStringMap(text, "m"), UnorderedElementsAre(Pair("\0"s, "\0"s)));
    EXPECT_THAT(FindJsonStringArray(text, "l"), ElementsAre("\0"s));
    EXPECT_EQ(TrimWhitespace("\0 "s), "\0"s);
}

TEST(JsonHostileInputTest, LoneBackslashAtTheEndOfTheText) {
    // A backslash is an ordinary character in a raw string, so the text ends right after it.
    // Skipping the escaped character without a check would step past the end.
    EXPECT_EQ(FindJsonString(R"({"k":"abc\)", "k"), std::nullopt);
    EXPECT_EQ(FindJsonString(R"({"k":"\)", "k"), std::nullopt);
    EXPECT_EQ(FindJsonObject(R"({"k":{"a":"\)", "k"), std::nullopt);
    // The first element was complete before the damage and is still returned; only the unfinished
    // one is lost.
    EXPECT_THAT(FindJsonObjectArray(R"({"k":[{"a":1},{"a":"\)", "k"), ElementsAre(R"({"a":1})"));
    EXPECT_THAT(FindJsonStringMap(R"({"k":{"a":"\)", "k"), IsEmpty());
    EXPECT_EQ(FindJsonString("\\", "k"), std::nullopt);
    RunEveryLookup("{\"k\":\\", "k");
}

constexpr size_t kHuge = 10u << 20;  // 10 MB
constexpr size_t kLarge = 2u << 20;  // 2 MB

// `piece` repeated `count` times, built by doubling.
std::string Repeat(std::string_view piece, size_t count) {
    // Starts with one piece, so count must be at least 1. For a single character and a count of 5
    // the size grows 1, 2, 4; doubling again would pass 5, so the final append adds the missing 1.
    std::string out(piece);
    out.reserve(piece.size() * count);
    while (out.size() * 2 <= piece.size() * count) {
        out += out;
    }
    out.append(out, 0, piece.size() * count - out.size());
    return out;
}

TEST(JsonHostileInputTest, DeepNestingAndUnbalancedTexts) {
    // With ten million levels, a lookup that called itself for each brace would run out of stack.
    const std::string open_braces = "{\"k\":" + std::string(kHuge, '{');
    RunEveryLookup(open_braces, "k");
    EXPECT_EQ(FindJsonObject(open_braces, "k"), std::nullopt);

    const std::string open_array = "{\"k\":[" + std::string(kHuge, '{');
    EXPECT_THAT(FindJsonObjectArray(open_array, "k"), IsEmpty());

    std::string balanced = "{\"k\":" + std::string(kLarge / 2, '{');
    balanced.append(kLarge / 2, '}');
    EXPECT_EQ(FindJsonObject(balanced, "k")->size(), kLarge);
    // substr(5) cuts off {"k": and leaves the bare 2 MB object. The array around it is never
    // closed, yet its complete element counts.
    EXPECT_THAT(FindJsonObjectArray("{\"k\":[" + balanced.substr(5), "k"), ElementsAre(balanced.substr(5)));

    RunEveryLookup("{\"k\":" + std::string(kLarge, '['), "k");
    RunEveryLookup("{\"k\":" + std::string(kLarge, '}'), "k");
    RunEveryLookup("{\"k\":" + std::string(kLarge, ':'), "k");
}

TEST(JsonHostileInputTest, LongUnclosedStringsAndEscapes) {
    // Every quote in the repeated part is escaped, so the string never ends and the whole text has
    // to be scanned.
    const std::string escaped_quotes = "{\"k\":\"" + Repeat("\\\"", kLarge / 2);
    RunEveryLookup(escaped_quotes, "k");
    EXPECT_EQ(FindJsonString(escaped_quotes, "k"), std::nullopt);

    RunEveryLookup("{\"k\":\"" + std::string(kLarge, '\\'), "k");
    RunEveryLookup("{\"k\":[\"" + std::string(kLarge, '\\'), "k");
    RunEveryLookup("{\"k\":{\"" + std::string(kLarge, '"'), "k");
    RunEveryLookup("{\"k\":[" + std::string(kLarge, '"'), "k");

    const std::string unicode_escapes = "{\"k\":\"" + Repeat("\\ud83d", kLarge / 6) + "\"}";
    // Each six-character escape is a high surrogate followed by another high one, so no pair ever
    // forms. Each gives three bytes on its own: 2097152 / 6 = 349525 escapes, 1048575 bytes.
    EXPECT_EQ(FindJsonString(unicode_escapes, "k")->size(), (kLarge / 6) * 3);
}

TEST(JsonHostileInputTest, LongNumbersAndPartialKeys) {
    // A number too large for the result is reported as absent, not wrapped or clamped. The next
    // line shows that the number of digits alone does not matter: two million leading zeros still
    // give -12.
    EXPECT_EQ(FindJsonInt("{\"k\":" + std::string(kLarge, '9'), "k"), std::nullopt);
    EXPECT_EQ(FindJsonInt("{\"k\":-" + std::string(kLarge, '0') + "12", "k"), -12);
    // Each quote begins a near match that fails only after seven letters of the key.
    RunEveryLookup("{" + Repeat("\"instruc", kLarge / 8), "instructions");
}

TEST(JsonHostileInputTest, ManyElementsAndMembersAreReadInOnePass) {
    constexpr size_t kCount = 100'000;
    std::string objects = "{\"k\":[";
    std::string strings = "{\"k\":[";
    std::string members = "{\"k\":{";
    for (size_t i = 0; i < kCount; ++i) {
        const std::string n = std::to_string(i);
        objects += "{\"id\":" + n + "},";
        strings += "\"s" + n + "\",";
        // Adds two members per round, one string and one bare number with spaces around it. The
        // map keeps both, hence 2 * kCount below.
        members += "\"m" + n + "\":\"v\", \"r" + n + "\": 1 ,";
    }
    // The loop leaves a comma before the closing bracket; it must not produce an extra element.
    objects += "]}";
    strings += "]}";
    members += "}}";
    EXPECT_EQ(FindJsonObjectArray(objects, "k").size(), kCount);
    EXPECT_EQ(FindJsonStringArray(strings, "k").size(), kCount);
    EXPECT_EQ(FindJsonStringMap(members, "k").size(), 2 * kCount);

    // A member whose value is nothing but white space up to the end.
    const std::string spaces = "{\"k\":{\"a\":" + std::string(kLarge, ' ') + "}}";
    // A member without a value is left out rather than stored with an empty one.
    EXPECT_THAT(FindJsonStringMap(spaces, "k"), IsEmpty());
}

}  // namespace
}  // namespace RGSync
