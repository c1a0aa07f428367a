#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/sync_service_client.h"

namespace RGSync {
namespace {

using ::testing::ElementsAre;

std::vector<ApplyInstruction> Parse(const std::string& elements) {
    return ParseApplyInstructions(R"({"sync_run_id":"r","instructions":[)" + elements + "]}");
}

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

TEST(ParseApplyInstructions, DropsIncompleteElementsAndKeepsMembersApart) {
    const std::vector<ApplyInstruction> parsed =
        Parse(R"({"instruction_id":"i-1","vectorworks_uid":"uid-1","symbol_name":"Spot","fixture_id":null},)"
              R"({"instruction_id":"i-2","symbol_name":"Wash"},)"
              R"({"vectorworks_uid":"uid-3"},)"
              R"({"instruction_id":"i-4","vectorworks_uid":"uid-4","fixture_id":"7"})");
    ASSERT_EQ(parsed.size(), 2U);
    EXPECT_EQ(parsed[0].instruction_id, "i-1");
    EXPECT_EQ(parsed[0].operation, "update_fields");
    EXPECT_EQ(parsed[0].payload.operation, "update_fields");
    EXPECT_FALSE(parsed[0].fixture_id);
    EXPECT_FALSE(parsed[0].payload.fixture_id);
    EXPECT_EQ(parsed[1].instruction_id, "i-4");
    EXPECT_EQ(parsed[1].payload.symbol_name, "");
    EXPECT_FALSE(parsed[1].fixture_id);  // a quoted number is no number
}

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

TEST(ParseApplyInstructions, NoInstructionsGivesAnEmptyList) {
    EXPECT_TRUE(ParseApplyInstructions("").empty());
    EXPECT_TRUE(ParseApplyInstructions(R"({"instructions":null})").empty());
    EXPECT_TRUE(ParseApplyInstructions(R"({"instructions":[1,"x"]})").empty());
}

}  // namespace
}  // namespace RGSync
