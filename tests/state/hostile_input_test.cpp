// Stored texts come from a settings file that damage or hand edits can make
// arbitrary. Every parser must finish quickly and safely on anything; run
// under AddressSanitizer these tests also show no out-of-bounds read.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "state/connection_blob.h"
#include "state/field_tables.h"
#include "state/fixture_states.h"

namespace RGSync {
namespace {

using namespace std::string_literals;

constexpr size_t kHuge = 1u << 20;  // 1 MiB

// Runs every parser over the text. ParseFixtureStates may refuse a number
// column with the two documented errors; nothing else may escape.
void ParseEverything(const std::string& text) {
    (void)HexDecode(text);
    (void)ParseConnectionBlob(text);
    (void)ParseConnectionBlob("RGCFG1:" + text);
    (void)ParseFieldMapping(text);
    (void)ParseKnownFields(text);
    try {
        (void)ParseFixtureStates(text);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
}

std::string Repeat(const std::string& piece, size_t total) {
    std::string text;
    text.reserve(total + piece.size());
    while (text.size() < total) text += piece;
    return text;
}

TEST(HostileInput, HugeRunsOfSeparatorsAndOddBytes) {
    const std::vector<std::string> pieces = {
        "\n", "\t", ";", "=", "\x00"s, "\r\n", "\t\t\t\t\t\t\t\n", "U\t\t\t\t\t" + Repeat(";", 64),
        "U\t1\t2\tT\th\t41=42;", "0", "F", "RGCFG1:", "U\t" + Repeat(" ", 1000), "\xff\xfe",
    };
    for (const std::string& piece : pieces) ParseEverything(Repeat(piece, kHuge));
}

TEST(HostileInput, DeterministicRandomBytes) {
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    const char alphabet[] = "\t\n;=0123456789ABCDEFabcxyz-+ \x00\xff\r";
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const size_t length = static_cast<size_t>(round) * 37;
        for (size_t i = 0; i < length; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            text.push_back(alphabet[seed % (sizeof alphabet - 1)]);
        }
        ParseEverything(text);
    }
}

TEST(HostileInput, EveryTruncationOfValidTexts) {
    FixtureState state;
    state.channel = -12;
    state.absolute_address = 1001;
    state.updated_at = "1700000000";
    state.field_hash = "Notes=a\tb\nc;";
    state.fields = {{"channel", "-12"}};
    const std::string texts[] = {
        FormatFixtureStates({{"{A1}", state}, {"{B\n2}", state}}),
        FormatFieldMapping({{"channel", "Channel"}, {"notes", "x\ty"}}),
        EncodeConnectionBlob("http://127.0.0.1:51000", "show", "key"),
    };
    for (const std::string& text : texts) {
        for (size_t length = 0; length <= text.size(); ++length) ParseEverything(text.substr(0, length));
    }
}

TEST(HostileInput, HugeValidLookingInputsStillParse) {
    // A megabyte-long number column is read in one pass and refused.
    EXPECT_THROW(ParseFixtureStates("U\t" + Repeat("9", kHuge) + "\n"), std::out_of_range);
    // A huge fields column of valid pairs keeps its last value per key.
    const auto table = ParseFixtureStates("U\t\t\tT\th\t" + Repeat("61=62;", kHuge) + "\n");
    EXPECT_EQ(table.at("U").fields, (StringMap{{"a", "b"}}));
    // A huge blob decodes into one long key.
    const auto blob = ParseConnectionBlob(EncodeConnectionBlob("u", "s", Repeat("k", kHuge)));
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->api_key.size(), kHuge);
}

}  // namespace
}  // namespace RGSync
