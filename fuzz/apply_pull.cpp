// The pull answer: its counts and the instructions ParseApplyInstructions
// reads. A parsed instruction always has an instruction id and an object UUID,
// the payload mirrors the instruction, there are at most kApplyPullLimit of
// them, and every string is valid UTF-8 within the client's bounds. An
// instruction's members are read where they stand: the body held as a field
// value, a string member or a nested object never gives the instruction's
// ids, operation or values, nor the pull's sync_run_id.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"
#include "service/json.h"
#include "service/service_limits.h"
#include "service/sync_service_client.h"

namespace {

using namespace RGSync;
using RGSyncFuzz::Check;
using RGSyncFuzz::CheckAllUtf8;
using RGSyncFuzz::CheckMapUtf8;
using RGSyncFuzz::CheckUtf8;

// Turns the fuzzer's bytes into text, parses them as a pull answer and checks the result. The
// entry point checks the values of the pull itself, passes each instruction to CheckInstruction,
// and then parses the same text a second way to compare counts. The checks look only at the
// output, so a malformed body is acceptable as long as what is parsed from it keeps the rules.
void CheckInstruction(const ApplyInstruction& instruction) {
    const FixturePayload& payload = instruction.payload;
    Check(!instruction.instruction_id.empty() && instruction.instruction_id.size() <= kMaxServiceIdBytes,
          "instruction_id present and bounded", instruction.instruction_id);
    Check(!instruction.vectorworks_uid.empty() && instruction.vectorworks_uid.size() <= kMaxServiceIdBytes,
          "vectorworks_uid present and bounded", instruction.vectorworks_uid);
    Check(!instruction.operation.empty(), "operation defaults to update_fields");
    // The same values are held in both structs, so a parser change that fills one must fill the
    // other.
    Check(payload.vectorworks_uid == instruction.vectorworks_uid &&
              payload.operation == instruction.operation && payload.fixture_id == instruction.fixture_id,
          "the payload mirrors the instruction");
    Check(payload.instruction_id.empty(), "the run fills the payload's instruction_id");
    CheckUtf8(instruction.instruction_id, "instruction_id");
    CheckUtf8(instruction.vectorworks_uid, "vectorworks_uid");
    CheckUtf8(instruction.operation, "operation");
    CheckUtf8(payload.rigbinder_fixture_id, "rigbinder_fixture_id");
    Check(payload.rigbinder_fixture_id.size() <= kMaxServiceIdBytes, "rigbinder_fixture_id bound");
    CheckUtf8(payload.symbol_name, "symbol_name");
    Check(payload.symbol_name.size() <= kMaxServiceNameBytes, "symbol_name bound");
    Check(instruction.field_keys.size() <= kMaxServiceFieldEntries, "field_keys bound");
    CheckAllUtf8(instruction.field_keys, "field_keys");
    Check(payload.values.size() <= kMaxServiceFieldEntries, "values bound");
    CheckMapUtf8(payload.values, "values");
    // Length is checked for keys only; a value has to be valid UTF-8 but has no size limit here.
    for (const auto& entry : payload.values) {
        Check(entry.first.size() <= kMaxServiceNameBytes, "values key bound", entry.first);
    }
}

// A pull whose one instruction holds `held` (a value holding the fuzzed
// body) as a field value and as a member before its own.
void CheckMembersReadWhereTheyStand(const std::string& held) {
    const std::string pull = R"({"instructions":[{"instruction_id":"i-x","note":)" + held +
                             R"(,"values":{"Name":)" + held + R"(},"vectorworks_uid":"U-x"}],"note":)" + held +
                             R"(,"sync_run_id":"run-x"})";
    const ApplyPullResult result = ParseApplyPullResult(pull);
    Check(result.sync_run_id == "run-x" && result.created_instruction_count == 0 &&
              result.apply_instruction_count == 0,
          "pull members read where they stand", pull);
    Check(result.instructions.size() == 1, "one instruction", pull);
    const ApplyInstruction& instruction = result.instructions.front();
    Check(instruction.instruction_id == "i-x" && instruction.vectorworks_uid == "U-x" &&
              instruction.operation == "update_fields" && !instruction.fixture_id &&
              instruction.field_keys.empty() && instruction.payload.rigbinder_fixture_id.empty() &&
              instruction.payload.symbol_name.empty(),
          "instruction members read where they stand", pull);
    const bool string_value = held.front() == '"';
    Check(instruction.payload.values.size() == (string_value ? 1U : 0U) &&
              (!string_value || instruction.payload.values.contains("Name")),
          "the values hold their own members only", pull);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(RGSyncFuzz::AsText(data, size));
    const ApplyPullResult pull = ParseApplyPullResult(body);
    Check(pull.sync_run_id.size() <= kMaxServiceIdBytes, "pull sync_run_id bound");
    CheckUtf8(pull.sync_run_id, "pull sync_run_id");
    Check(pull.instructions.size() <= static_cast<size_t>(kApplyPullLimit), "at most kApplyPullLimit");
    for (const ApplyInstruction& instruction : pull.instructions) CheckInstruction(instruction);
    Check(ParseApplyInstructions(body).size() == pull.instructions.size(), "the same instructions twice");
    CheckMembersReadWhereTheyStand("\"" + EscapeJsonString(body) + "\"");
    if (IsWholeJsonObject(body)) CheckMembersReadWhereTheyStand(TrimWhitespace(body));
    return 0;
}
