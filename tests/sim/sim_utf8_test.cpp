/*
 * Tests the UTF-8 check of the simulated Vectorworks at two levels: directly, against a table of
 * byte sequences to accept or refuse, and through the settings service, where ill-formed text must
 * raise HostError and leave nothing stored.
 */
#include "sim/sim_utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "sdk/host.h"
#include "sim/sim_vectorworks.h"

namespace VWSim {
namespace {

TEST(SimUtf8, WellFormedTextIsAcceptedAndEveryIllFormedSequenceRefused) {
    struct Case {
        const char* name;
        std::string text;
        bool well_formed;
    };
    // Seventeen is two blocks of eight and one byte over, so in the last case the bad pair starts
    // at index 17, after a long stretch of plain text.
    const std::string ascii_run(17, 'a');  // crosses the eight-byte blocks
    const Case cases[] = {
        {"empty", "", true},
        {"ascii", ascii_run, true},
        {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAD", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"stray continuation", "ab\x80", false},
        {"overlong two bytes", "\xC0\x80", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated at the end", "abc\xE2\x82", false},
        {"lead byte FF", "\xFF\xFE", false},
        {"bad byte after an ASCII block", ascii_run + "\xC3(" + ascii_run, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWellFormedUtf8(c.text), c.well_formed) << c.name;
}

TEST(SimUtf8, ASavedSettingThatIsNotUtf8IsRefusedAndNothingIsStored) {
    SimVectorworks sim;
    EXPECT_THROW(sim.Settings().WriteSavedSetting("RGVectorworksSync", "cursor", "c-\xFF"), VWSdk::HostError);
    // The read must find no value at all, not an empty string.
    EXPECT_FALSE(sim.Settings().ReadSavedSetting("RGVectorworksSync", "cursor").has_value());
}

}  // namespace
}  // namespace VWSim
