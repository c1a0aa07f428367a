/*
 * Checks the JSON text that acknowledges applied instructions, both as exact strings and after
 * parsing it back. The helpers build small inputs, and Body hands them to WriteApplyAckBody with a
 * fixed acknowledgement id, so the output can be compared byte for byte. The cases cover how a
 * result is matched to its instruction, what is reported when no usable result exists, and which
 * members are left out. The last test uses BuildApplyAckBody and MakeAcknowledgementId instead:
 * there the id is generated, so only its form and uniqueness can be checked.
 */
#include "service/apply_ack_body.h"
#include "support/status_names.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace RGSync {
namespace {

using Json = nlohmann::json;

// Expected at two levels of an ack that has no usable result: as its own message and as the
// message of its fields.
constexpr const char* kNoResult = "No Vectorworks apply result was recorded for this instruction.";

// Only the GUID is set. The exact bodies below expect it as document_id and, behind a prefix, in
// client_id: "guid-1" gives "vw-client-guid-1".
DocumentSyncConfig Config() {
    DocumentSyncConfig config;
    config.document_guid = "guid-1";
    return config;
}

ApplyInstruction Instruction(const std::string& id, const std::string& uid, StringMap values,
                             std::optional<int32_t> fixture_id = std::nullopt) {
    ApplyInstruction instruction;
    instruction.instruction_id = id;
    instruction.vectorworks_uid = uid;
    instruction.fixture_id = fixture_id;
    instruction.payload.vectorworks_uid = uid;
    instruction.payload.values = std::move(values);
    return instruction;
}

InstructionApplyResult Result(const std::string& id, const std::string& uid, const std::string& status,
                              const std::string& message) {
    InstructionApplyResult result;
    result.instruction_id = id;
    result.vectorworks_uid = uid;
    result.status = testing::InstructionStatusNamed(status);
    result.message = message;
    return result;
}

std::string Body(const std::vector<ApplyInstruction>& instructions, const ApplyResult& apply,
                 const std::string& session_id = "s-1") {
    return WriteApplyAckBody("7:3", Config(), session_id, "run-1", "apply_ack", instructions, apply);
}

TEST(ApplyAckBody, WritesTheResultOfEachInstruction) {
    InstructionApplyResult applied = Result("i-1", "uid-1", "partial", "One field failed.");
    applied.created_vectorworks_uid = "uid-new";
    applied.creation_verified = true;
    applied.symbol_name = "Spot";
    applied.layer_name = "Lights";
    // The second entry has no name and must vanish from the output. The third shows that Unset is
    // written as "partial", and that observed_value appears only where the last flag is true: the
    // third field reports "4" next to the requested "3", while the first has no such member.
    applied.fields = {
        {"Channel", FieldStatus::Applied, "12", "", "", false},
        {"", FieldStatus::Applied, "ignored", "", "", false},
        {"Unit Number", FieldStatus::Unset, "3", "Read back differs.", "4", true},
    };
    ApplyResult apply;
    apply.instruction_results = {applied};

    EXPECT_EQ(
        Body({Instruction("i-1", "uid-1", {{"Channel", "12"}}, 12)}, apply),
        R"({"client_id":"vw-client-guid-1","document_id":"guid-1","session_id":"s-1",)"
        R"("sync_run_id":"run-1","trigger":"apply_ack","acks":[{"acknowledgement_id":"7:3",)"
        R"("instruction_id":"i-1","fixture_id":12,"vectorworks_uid":"uid-1",)"
        R"("created_vectorworks_uid":"uid-new","creation_verified":true,"visibility_warning":false,)"
        R"("symbol_name":"Spot","layer_name":"Lights","status":"partial","message":"One field failed.",)"
        R"("fields":[{"vw_field":"Channel","status":"applied","value":"12","message":""},)"
        R"({"vw_field":"Unit Number","status":"partial","value":"3","observed_value":"4",)"
        R"("message":"Read back differs."}]}]})");
}

TEST(ApplyAckBody, AnInstructionWithoutItsResultIsAnError) {
    ApplyResult apply;
    // None of these may be used, although all say "applied". The i-2 entry has the right id but
    // names uid-other instead of uid-2, so the id alone is not enough for a match. The two i-3
    // entries are identical, yet a repeated id still counts as no result.
    apply.instruction_results = {Result("i-2", "uid-other", "applied", ""),
                                 Result("i-3", "uid-3", "applied", ""),
                                 Result("i-3", "uid-3", "applied", "")};
    const std::vector<ApplyInstruction> instructions = {
        Instruction("i-1", "uid-1", {{"Channel", "1"}}),             // no entry at all
        Instruction("i-2", "uid-2", {{"Channel", "2"}, {"", "x"}}),  // entry for another object
        Instruction("i-3", "uid-3", {{"Channel", "3"}}),             // id recorded twice
    };

    const std::string body = Body(instructions, apply);
    EXPECT_NE(body.find(R"({"acknowledgement_id":"7:3","instruction_id":"i-1","fixture_id":null,)"
                        R"("vectorworks_uid":"uid-1","status":"error","message":")" +
                        std::string(kNoResult) +
                        R"(","fields":[{"vw_field":"Channel","status":"error","value":"1","message":")" +
                        std::string(kNoResult) + R"("}]})"),
              std::string::npos)
        << body;
    const Json acks = Json::parse(body)["acks"];
    ASSERT_EQ(acks.size(), 3U);
    for (const Json& ack : acks) {
        EXPECT_EQ(ack["status"], "error");
        EXPECT_EQ(ack["message"], kNoResult);
        // An error ack omits this member altogether instead of writing false, so a reader can tell
        // "not verified" from "nothing known".
        EXPECT_FALSE(ack.contains("creation_verified"));
        ASSERT_EQ(ack["fields"].size(), 1U);  // the empty key is left out
        EXPECT_EQ(ack["fields"][0]["status"], "error");
    }
}

TEST(ApplyAckBody, AResultWithoutFieldsReportsTheRequestedValues) {
    InstructionApplyResult deferred = Result("i-1", "uid-1", "deferred", "Document changed.");
    deferred.visibility_warning = true;
    deferred.layer_name = "L \"1\"";
    ApplyResult apply;
    apply.instruction_results = {deferred};

    // The color value holds a real line feed and the layer name holds quotes. Json::parse throws
    // on a raw control character inside a string, so this line also fails if the writer does not
    // escape them.
    const Json ack = Json::parse(
        Body({Instruction("i-1", "uid-1", {{"Channel", "9"}, {"Color", "R\n2"}})}, apply))["acks"][0];
    ASSERT_EQ(ack["fields"].size(), 2U);
    for (const Json& field : ack["fields"]) {
        // Fields made up from the requested values carry the result's four creation members as
        // well: vw_field, status, value and message plus those four make 8. Fields that come from
        // the result itself do not have them.
        EXPECT_EQ(field.size(), 8U);
        EXPECT_EQ(field["creation_verified"], false);
        EXPECT_EQ(field["visibility_warning"], true);
        EXPECT_EQ(field["symbol_name"], "");
        EXPECT_EQ(field["layer_name"], "L \"1\"");
        EXPECT_EQ(field["status"], "deferred");
        EXPECT_EQ(field["message"], "Document changed.");
    }
    // The parsed object above keeps its keys sorted, so only the raw text can show the order in
    // which the members are written.
    const std::string text = Body({Instruction("i-1", "uid-1", {{"Channel", "9"}})}, apply);
    EXPECT_NE(
        text.find(R"("fields":[{"vw_field":"Channel","creation_verified":false,"visibility_warning":true,)"
                  R"("symbol_name":"","layer_name":"L \"1\"","status":"deferred","value":"9",)"
                  R"("message":"Document changed."}])"),
        std::string::npos)
        << text;
}

TEST(ApplyAckBody, NoInstructionsGivesAnEmptyAckList) {
    // The session id passed here is empty, and the expected text has no session_id member at all
    // rather than an empty one.
    EXPECT_EQ(Body({}, {}, ""),
              R"({"client_id":"vw-client-guid-1","document_id":"guid-1","sync_run_id":"run-1",)"
              R"("trigger":"apply_ack","acks":[]})");
}

TEST(ApplyAckBody, EveryBodyGetsANewAcknowledgementId) {
    // Neither instruction has a result or values; the acks still carry the id, which is all this
    // test looks at.
    const std::vector<ApplyInstruction> two = {Instruction("i-1", "u-1", {}), Instruction("i-2", "u-2", {})};
    const Json first = Json::parse(BuildApplyAckBody(Config(), "s", "r", "t", two, {}));
    const Json second = Json::parse(BuildApplyAckBody(Config(), "s", "r", "t", two, {}));
    const std::string id = first["acks"][0]["acknowledgement_id"];
    // Signed decimal ticks, ":", decimal sequence number.
    const size_t colon = id.find(':');
    ASSERT_NE(colon, std::string::npos) << id;
    // Skips a leading minus so that only digits remain: for "-12:5" the colon is at 3, and
    // substr(1, 2) gives "12".
    const std::string ticks = id.substr(id[0] == '-' ? 1 : 0, colon - (id[0] == '-' ? 1 : 0));
    const std::string sequence = id.substr(colon + 1);
    EXPECT_FALSE(ticks.empty());
    EXPECT_FALSE(sequence.empty());
    EXPECT_EQ((ticks + sequence).find_first_not_of("0123456789"), std::string::npos) << id;
    // The id belongs to the body, not to the instruction: both acks of one body share it, and the
    // next body gets another.
    EXPECT_EQ(first["acks"][1]["acknowledgement_id"], id);
    EXPECT_NE(second["acks"][0]["acknowledgement_id"], id);

    // The sequence is shared by every thread of the process.
    std::vector<std::vector<std::string>> ids(4);
    std::vector<std::thread> threads;
    // Each thread appends to its own list, so the lists need no lock. The outer vector already has
    // its full size, which keeps the captured references valid.
    for (auto& list : ids) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 200; ++i) {
                list.push_back(MakeAcknowledgementId());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> sequence_numbers;
    for (const auto& list : ids) {
        for (const std::string& made : list) {
            // Keeps only the part after the colon. Comparing whole ids could hide a repeated
            // sequence number behind different ticks.
            sequence_numbers.insert(made.substr(made.find(':') + 1));
        }
    }
    // 4 threads making 200 ids each must give 800 distinct numbers; a lost update in the shared
    // counter would leave fewer.
    EXPECT_EQ(sequence_numbers.size(), 800U);
}

}  // namespace
}  // namespace RGSync
