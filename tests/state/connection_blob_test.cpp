#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "state/connection_blob.h"

namespace RGSync {
namespace {

using namespace std::string_literals;

TEST(HexCodec, EncodesEveryByteUpperCaseHighNibbleFirst) {
    EXPECT_EQ(HexEncodeUpper(""), "");
    EXPECT_EQ(HexEncodeUpper("\n"), "0A");
    EXPECT_EQ(HexEncodeUpper("\x00\x7f\x80\xff"s), "007F80FF");
    EXPECT_EQ(HexEncodeUpper("channel"), "6368616E6E656C");
}

TEST(HexCodec, DecodesBothCasesAndRejectsWholeInputOnAnyFault) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", ""s},
        {"6368616E6E656C", "channel"s},
        {"6368616e6e656c", "channel"s},
        {"007F80FF", "\x00\x7f\x80\xff"s},
        {"ABC", std::nullopt},         // odd length
        {"41G1", std::nullopt},        // bad digit after a good pair: no partial output
        {"4 41", std::nullopt},        // space is not a digit
        {"41\x00"s "1", std::nullopt},  // NUL byte
        {"0x41", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TryHexDecode(c.text), c.bytes) << c.text;
        EXPECT_EQ(HexDecode(c.text), c.bytes.value_or("")) << c.text;
    }
}

TEST(HexCodec, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(HexDecode(HexEncodeUpper(all)), all);
}

TEST(ConnectionBlob, EncodesThreeStringsJoinedByLineFeeds) {
    EXPECT_EQ(EncodeConnectionBlob("", "", ""), "RGCFG1:0A0A");
    EXPECT_EQ(EncodeConnectionBlob("u", "s", "k"), "RGCFG1:750A730A6B");
}

TEST(ConnectionBlob, ParsesWellFormedBlobs) {
    const std::string url = "http://127.0.0.1:51000";
    const auto parsed = ParseConnectionBlob(EncodeConnectionBlob(url, "show-7", "key\nwith\nbreaks"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->base_url, url);
    EXPECT_EQ(parsed->show_id, "show-7");
    EXPECT_EQ(parsed->api_key, "key\nwith\nbreaks");  // line feeds after the second stay in the key
    EXPECT_TRUE(HasCompleteConnection(*parsed));

    // Lower-case digits after the prefix are accepted.
    const auto lower = ParseConnectionBlob("RGCFG1:750a730a6b");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->api_key, "k");

    // A well-formed blob with an empty part parses but is not complete.
    const auto empty_show = ParseConnectionBlob(EncodeConnectionBlob("u", "", "k"));
    ASSERT_TRUE(empty_show);
    EXPECT_EQ(empty_show->base_url, "u");
    EXPECT_EQ(empty_show->show_id, "");
    EXPECT_FALSE(HasCompleteConnection(*empty_show));
}

TEST(ConnectionBlob, RejectsMalformedBlobs) {
    const std::string cases[] = {
        "",
        "RGCFG1",
        "RGCFG1:",                                // decodes to nothing
        "rgcfg1:750A730A6B",                      // prefix case matters
        "RGCFG2:750A730A6B",
        " RGCFG1:750A730A6B",
        "RGCFG1:750A730A6",                       // odd length
        "RGCFG1:750A730A6Z",                      // not a digit
        "RGCFG1:" + HexEncodeUpper("u\ns"),       // one line feed only
        "RGCFG1:" + HexEncodeUpper("no breaks"),
        "RGCFG1:750A730A6B\n",                    // trailing line feed is not hexadecimal
    };
    for (const std::string& text : cases) EXPECT_FALSE(ParseConnectionBlob(text)) << text;
}

TEST(ConnectionBlob, LineFeedInBaseUrlIsNotRestored) {
    const auto parsed = ParseConnectionBlob(EncodeConnectionBlob("a\nb", "s", "k"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->base_url, "a");
    EXPECT_EQ(parsed->show_id, "b");
    EXPECT_EQ(parsed->api_key, "s\nk");
}

}  // namespace
}  // namespace RGSync
