#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "state/connection_blob.h"
#include "state/document_sync_config_store.h"
#include "state/setting_keys.h"
#include "support/fake_host.h"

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
    const auto parsed = ParseConnectionBlob(EncodeConnectionBlob(url, "show-7", "key with spaces \xC3\xA9"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->base_url, url);
    EXPECT_EQ(parsed->show_id, "show-7");
    EXPECT_EQ(parsed->api_key, "key with spaces \xC3\xA9");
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

// A line break or any other control byte in one of the three strings is
// refused: a CR or LF in the key would add header lines to every request.
// A third line feed (one in base_url or show_id, written unescaped) ends up
// in the key and is refused the same way.
TEST(ConnectionBlob, ControlBytesInAnyPartAreRefused) {
    const std::string url = "http://127.0.0.1:51000";
    const std::string cases[] = {
        EncodeConnectionBlob(url, "show-1", "key-1\r\nX-Injected: yes"),
        EncodeConnectionBlob(url, "show-1", "key-1\n"),
        EncodeConnectionBlob(url, "show-1", "key-1\r\n\r\n"),
        EncodeConnectionBlob(url, "show-1", std::string("key\0-1", 6)),
        EncodeConnectionBlob(url, "show-1", "key\x7F"),
        EncodeConnectionBlob(url, "show\t1", "key-1"),
        EncodeConnectionBlob(url, "show\r", "key-1"),
        EncodeConnectionBlob(url + "\r", "show-1", "key-1"),
        EncodeConnectionBlob("a\nb", "s", "k"),
    };
    for (const std::string& blob : cases) EXPECT_FALSE(ParseConnectionBlob(blob)) << blob;
}

// A drawing from elsewhere may carry such a blob: it loads as no connection.
TEST(ConnectionBlob, AStoredBlobWithAControlByteLoadsAsNoConnection) {
    FakeHost host;
    host.document_identity = "C:/Shows/a.vwx";
    const std::string bad = EncodeConnectionBlob("http://127.0.0.1:51000", "show-1", "key-1\r\nX-Injected: yes");
    host.settings[MakeDocumentSettingKey(host.document_identity, "config_blob")] = bad;
    host.document_block[FakeHost::DocumentValueIndex("config_blob")] = bad;
    const DocumentSyncConfig config = LoadDocumentSyncConfig(host);
    EXPECT_FALSE(HasCompleteConnection(config));
    EXPECT_EQ(config.api_key, "");
    EXPECT_FALSE(config.loaded_from_document);
}

}  // namespace
}  // namespace RGSync
