/*
 * Pins the exact text ComputeFieldHash builds from a payload, which is the readable key=value;
 * pairs themselves and not a digest, and checks that a default ApplyResult reports no outcomes.
 */
#include <gtest/gtest.h>

#include "host/apply_result.h"
#include "host/fixture_payload.h"

namespace RGSync {
namespace {

struct HashCase {
    const char* name;
    StringMap fields;
    StringMap values;
    std::string expected;
};

TEST(ComputeFieldHash, CanonicalText) {
    // The two maps are never merged: with A in fields and B in values, only "A=1;" comes out. Keys
    // sort by byte value, so "B" (66) precedes "a" (97).
    const HashCase cases[] = {
        {"empty maps", {}, {}, ""},
        {"sorted pairs, empty value kept", {{"Unit Number", ""}, {"Channel", "12"}}, {}, "Channel=12;Unit Number=;"},
        {"values used when fields empty", {}, {{"Purpose", "Wash"}}, "Purpose=Wash;"},
        {"fields win over values", {{"A", "1"}}, {{"B", "2"}}, "A=1;"},
        {"empty key left out", {{"", "x"}, {"b", "2"}}, {}, "b=2;"},
        {"upper case sorts first", {{"b", "1"}, {"B", "2"}, {"a", "3"}}, {}, "B=2;a=3;b=1;"},
        {"no escaping", {{"k", "a=b;c\n"}}, {}, "k=a=b;c\n;"},
    };
    for (const auto& c : cases) {
        FixturePayload payload;
        payload.fields = c.fields;
        payload.values = c.values;
        EXPECT_EQ(ComputeFieldHash(payload), c.expected) << c.name;
    }
}

TEST(ComputeFieldHash, SameContentSameHashWhateverTheInsertionOrder) {
    FixturePayload a, b;
    // Both loops store the same pairs, such as f3 = "21", in opposite orders.
    for (int i = 0; i < 50; ++i) a.fields["f" + std::to_string(i)] = std::to_string(i * 7);
    for (int i = 49; i >= 0; --i) b.fields["f" + std::to_string(i)] = std::to_string(i * 7);
    EXPECT_EQ(ComputeFieldHash(a), ComputeFieldHash(b));
    // Without this change from "21", a function returning a constant would pass the equality
    // above.
    b.fields["f3"] = "changed";
    EXPECT_NE(ComputeFieldHash(a), ComputeFieldHash(b));
}

TEST(ApplyResult, FreshResultIsEmpty) {
    ApplyResult result;
    // Summing the five counts lets one check catch any that starts above zero.
    EXPECT_EQ(CountOutcomes(result).applied + CountOutcomes(result).already_current + CountOutcomes(result).not_found + CountOutcomes(result).skipped +
                  CountOutcomes(result).failed,
              0u);
    EXPECT_TRUE(result.instruction_results.empty());
}

}  // namespace
}  // namespace RGSync
