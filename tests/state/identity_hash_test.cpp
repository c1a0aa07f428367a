/*
 * Fixes the results of the identity hash and of the document GUIDs built on it. Exact values are
 * compared where the input is fully known, and the form alone where a clock reading is not.
 */
#include <gtest/gtest.h>

#include <string>

#include "state/identity_hash.h"

namespace RGSync {
namespace {

// "vwdoc-" followed by 1 to 16 lower-case hexadecimal digits.
bool IsDocumentGuidForm(const std::string& text) {
    // A missing prefix leaves the digits empty, which the next line refuses together with a bare
    // prefix.
    const std::string digits = text.starts_with("vwdoc-") ? text.substr(6) : std::string();
    return !digits.empty() && digits.size() <= 16 &&
           digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(HashIdentityText, KnownValuesAndAsciiCaseFolding) {
    EXPECT_EQ(HashIdentityText(""), "14650fb0739d0383");
    EXPECT_EQ(HashIdentityText("abc"), "e16801510db89efd");
    EXPECT_EQ(HashIdentityText("active-document"), "fcf324c38ae49489");
    EXPECT_EQ(HashIdentityText("ACTIVE-DOCUMENT"), "fcf324c38ae49489");
    EXPECT_EQ(HashIdentityText("C:\\Shows\\Plot.vwx"), HashIdentityText("c:\\SHOWS\\plot.VWX"));
    // Only A-Z fold: a non-ASCII byte keeps its value.
    EXPECT_NE(HashIdentityText("\xC3\x84"), HashIdentityText("\xC3\xA4"));
}

TEST(HashIdentityText, NoLeadingZeros) {
    for (const char* text : {"", "a", "b", "x:1", "y:2", "longer identity text"}) {
        const std::string hash = HashIdentityText(text);
        EXPECT_TRUE(IsDocumentGuidForm("vwdoc-" + hash)) << hash;
        // Hashes are not padded, so one with a zero top digit is shorter than 16 characters; the
        // form check above therefore accepts 1 to 16.
        EXPECT_NE(hash.front(), '0') << hash;
    }
}

TEST(MakeDocumentGuid, HashesIdentityAndClockReading) {
    EXPECT_EQ(MakeDocumentGuid("active-document", 42), "vwdoc-" + HashIdentityText("active-document:42"));
    EXPECT_NE(MakeDocumentGuid("active-document", 42), MakeDocumentGuid("active-document", 43));
    EXPECT_NE(MakeDocumentGuid("/a.vwx", 42), MakeDocumentGuid("/b.vwx", 42));
    // Without a given reading the hash cannot be predicted here.
    EXPECT_TRUE(IsDocumentGuidForm(MakeDocumentGuid("/a.vwx")));
}

}  // namespace
}  // namespace RGSync
