#include "drawing/ask_host.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace RGSync {
namespace {

// A question that raises `failures` times, then answers.
struct Question {
    int failures = 0;
    int asked = 0;
    int operator()() {
        ++asked;
        if (asked <= failures) throw VWSdk::HostError("refused");
        return 42;
    }
};

TEST(AskHost, AsksOnceMoreAfterARefusalAndRaisesOnASecondNamingTheQuestion) {
    Question once{1};
    EXPECT_EQ(AskHost("GetObjectUuid", [&] { return once(); }), 42);
    EXPECT_EQ(once.asked, 2);

    Question twice{2};
    try {
        AskHost("ReadParameter", "Gobo 1", [&] { return twice(); });
        ADD_FAILURE() << "a second refusal must raise";
    } catch (const HostRefusal& refusal) {
        EXPECT_EQ(refusal.Asked(), "ReadParameter");
        EXPECT_STREQ(refusal.what(), "Vectorworks refused ReadParameter of 'Gobo 1' twice.");
    }
    EXPECT_EQ(twice.asked, 2);
}

// Only the host's own error is a refusal; a question already refused twice
// is not asked again by an outer one.
TEST(AskHost, AsksNothingAgainAfterAnyOtherFailure) {
    int asked = 0;
    EXPECT_THROW(AskHost("x", [&]() -> int {
                     ++asked;
                     throw std::bad_alloc();
                 }),
                 std::bad_alloc);
    EXPECT_EQ(asked, 1);
    EXPECT_THROW(AskHost("x", [&]() -> int {
                     ++asked;
                     throw std::logic_error("a fault of the plug-in");
                 }),
                 std::logic_error);
    EXPECT_EQ(asked, 2);

    Question inner{100};
    EXPECT_THROW(AskHost("outer", [&] { return AskHost("inner", [&] { return inner(); }); }), HostRefusal);
    EXPECT_EQ(inner.asked, 2);
}

}  // namespace
}  // namespace RGSync
