/*
 * Checks how the service's JSON answer is turned into apply instructions with their payloads.
 * Parse wraps array elements in a complete answer, so the tests can concentrate on single
 * elements. They cover which elements are dropped, which defaults are filled in, where the values
 * come from, and the limits on the number of instructions, the length of ids and names and the
 * number of entries. An element without a usable instruction id or object uid disappears, while a
 * bad optional member only leaves its own place empty.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service_limits.h"
#include "service/sync_service_client.h"

namespace RGSync {
namespace {

using ::testing::ElementsAre;

// Takes the elements already separated by commas, without the brackets around them.
std::vector<ApplyInstruction> Parse(const std::string& elements) {
    return ParseApplyInstructions(R"({"sync_run_id":"r","instructions":[)" + elements + "]}");
}

// Uid, operation and fixture id must arrive in both the instruction and its payload. The braces in
// the symbol name check that brackets inside a string do not end the object, and the empty field
// key is expected to vanish.
TEST(ParseApplyInstructions, FillsTheInstructionAndItsPayload) {
    const std::vector<ApplyInstruction> parsed =
        Parse(R"({"instruction_id":"i-1","vectorworks_uid":"uid-1","rigbinder_fixture_id":"fx-1",)"
              R"("operation":"create_object","symbol_name":"Spot {A}","fixture_id":12,)"
              R"("field_keys":["channel","","unit"],"values":{"Channel":"12","Unit Number":"3"}})");
    ASSERT_EQ(parsed.size(), 1U);
    const ApplyInstruction& instruction = parsed[0];
    EXPECT_EQ(instruction.instruction_id, "i-1");
    EXPECT_EQ(instruction.vectorworks_uid, "uid-1");
    EXPECT_EQ(instruction.operation, "create_object");
    EXPECT_EQ(instruction.fixture_id, 12);
    EXPECT_THAT(instruction.field_keys, ElementsAre("channel", "unit"));

    const FixturePayload& payload = instruction.payload;
    EXPECT_EQ(payload.vectorworks_uid, "uid-1");
    EXPECT_EQ(payload.rigbinder_fixture_id, "fx-1");
    EXPECT_EQ(payload.operation, "create_object");
    EXPECT_EQ(payload.symbol_name, "Spot {A}");
    EXPECT_EQ(payload.fixture_id, 12);
    EXPECT_EQ(payload.values, (StringMap{{"Channel", "12"}, {"Unit Number", "3"}}));
    EXPECT_EQ(payload.instruction_id, "");  // filled by the run
    EXPECT_TRUE(payload.fields.empty());
}

// Members must not leak between neighbouring elements. The second element has no uid and must not
// borrow "uid-3" from the third, and the "Spot" and "Wash" of earlier elements must not turn up as
// the symbol name of i-4.
TEST(ParseApplyInstructions, DropsIncompleteElementsAndKeepsMembersApart) {
    const std::vector<ApplyInstruction> parsed =
        Parse(R"({"instruction_id":"i-1","vectorworks_uid":"uid-1","symbol_name":"Spot","fixture_id":null},)"
              R"({"instruction_id":"i-2","symbol_name":"Wash"},)"
              R"({"vectorworks_uid":"uid-3"},)"
              R"({"instruction_id":"i-4","vectorworks_uid":"uid-4","fixture_id":"7"})");
    ASSERT_EQ(parsed.size(), 2U);
    EXPECT_EQ(parsed[0].instruction_id, "i-1");
    // An element that names no operation is taken as a field update, in the instruction and in its
    // payload.
    EXPECT_EQ(parsed[0].operation, "update_fields");
    EXPECT_EQ(parsed[0].payload.operation, "update_fields");
    EXPECT_FALSE(parsed[0].fixture_id);
    EXPECT_FALSE(parsed[0].payload.fixture_id);
    EXPECT_EQ(parsed[1].instruction_id, "i-4");
    EXPECT_EQ(parsed[1].payload.symbol_name, "");
    EXPECT_FALSE(parsed[1].fixture_id);  // a quoted number is no number
}

// The patch is a fallback and not an addition. An empty "values" object counts as none, so i-1
// gets the patch's channel; i-2 has a value of its own and takes nothing from its patch. With
// values in neither place, i-3 is still kept, with an empty map.
TEST(ParseApplyInstructions, ReadsValuesFromAPatchWhenThereAreNoTopLevelValues) {
    const std::vector<ApplyInstruction> parsed = Parse(
        R"({"instruction_id":"i-1","vectorworks_uid":"u1","values":{},"patch":{"values":{"Channel":"5"}}},)"
        R"({"instruction_id":"i-2","vectorworks_uid":"u2","values":{"Color":"R02"},"patch":{"values":{"Channel":"6"}}},)"
        R"({"instruction_id":"i-3","vectorworks_uid":"u3","patch":{"note":"none"}})");
    ASSERT_EQ(parsed.size(), 3U);
    EXPECT_EQ(parsed[0].payload.values, (StringMap{{"Channel", "5"}}));
    EXPECT_EQ(parsed[1].payload.values, (StringMap{{"Color", "R02"}}));
    EXPECT_TRUE(parsed[2].payload.values.empty());
}

// The object uid is derived from the id, so "i-1" gets "uid-i-1" and the element is complete.
std::string Instruction(const std::string& id) {
    return R"({"instruction_id":")" + id + R"(","vectorworks_uid":"uid-)" + id + R"("})";
}

TEST(ParseApplyInstructions, TakesNoMoreThanTheEightAskedFor) {
    // The first element is incomplete and does not count.
    std::string elements = R"({"instruction_id":"no-uid"})";
    // Far more elements than are taken, to show that the surplus is ignored instead of failing the
    // answer. With the incomplete element not counted, the eight taken are i-1 to i-8.
    for (int i = 1; i <= 100'000; ++i) {
        elements += "," + Instruction("i-" + std::to_string(i));
    }
    const std::vector<ApplyInstruction> parsed = Parse(elements);
    ASSERT_EQ(parsed.size(), 8U);
    EXPECT_EQ(parsed.front().instruction_id, "i-1");
    EXPECT_EQ(parsed.back().instruction_id, "i-8");
}

TEST(ParseApplyInstructions, BoundsIdsNamesAndFieldLists) {
    // One byte over the limit, the shortest length that must be refused; the same holds for the
    // name below.
    const std::string long_id(kMaxServiceIdBytes + 1, 'x');
    const std::string long_name(kMaxServiceNameBytes + 1, 'n');
    const std::string long_value(100'000, 'v');  // values are field contents, not names: kept
    std::string keys = R"("channel",")" + long_name + R"(")";
    std::string values = R"("Channel":"12",")" + long_name + R"(":"x","Notes":")" + long_value + R"(")";
    // Puts both lists over the entry limit. The names that are too long stand second, well inside
    // the limit, so that they use up a place although they are dropped.
    for (size_t i = 0; i < kMaxServiceFieldEntries + 10; ++i) {
        keys += ",\"k" + std::to_string(i) + "\"";
        values += ",\"f" + std::to_string(i) + "\":\"v\"";
    }
    const std::vector<ApplyInstruction> parsed =
        Parse(R"({"instruction_id":")" + long_id + R"(","vectorworks_uid":"uid-1"},)" +
              R"({"instruction_id":"i-2","vectorworks_uid":")" + long_id + R"("},)" +
              R"({"instruction_id":"i-3","vectorworks_uid":"uid-3","rigbinder_fixture_id":")" + long_id +
              R"(","symbol_name":")" + long_name + R"(","field_keys":[)" + keys + R"(],"values":{)" + values +
              "}}");
    // The first two elements lose a required id and go with it. The third has only optional
    // members that are too long, so it stays and those are left empty.
    ASSERT_EQ(parsed.size(), 1U);  // an id that is too long is no id
    const ApplyInstruction& instruction = parsed[0];
    EXPECT_EQ(instruction.instruction_id, "i-3");
    EXPECT_EQ(instruction.payload.rigbinder_fixture_id, "");
    EXPECT_EQ(instruction.payload.symbol_name, "");
    // The first entries are kept, without the name that is too long.
    ASSERT_EQ(instruction.field_keys.size(), kMaxServiceFieldEntries - 1);
    EXPECT_EQ(instruction.field_keys[0], "channel");
    EXPECT_EQ(instruction.field_keys[1], "k0");
    // With N as the entry limit, the first N entries are Channel, the long name, Notes and f0 to
    // f(N-4). Without the long name N-1 remain.
    EXPECT_EQ(instruction.payload.values.size(), kMaxServiceFieldEntries - 1);
    EXPECT_EQ(instruction.payload.values.at("Channel"), "12");
    EXPECT_EQ(instruction.payload.values.at("Notes"), long_value);
    EXPECT_EQ(instruction.payload.values.count(long_name), 0U);
    EXPECT_EQ(instruction.payload.values.count("f0"), 1U);
    EXPECT_EQ(instruction.payload.values.count("f" + std::to_string(kMaxServiceFieldEntries)), 0U);
}

// No text at all, a null list and elements that are not objects are all treated as an answer
// without instructions; none of them throws.
TEST(ParseApplyInstructions, NoInstructionsGivesAnEmptyList) {
    EXPECT_TRUE(ParseApplyInstructions("").empty());
    EXPECT_TRUE(ParseApplyInstructions(R"({"instructions":null})").empty());
    EXPECT_TRUE(ParseApplyInstructions(R"({"instructions":[1,"x"]})").empty());
}

}  // namespace
}  // namespace RGSync
