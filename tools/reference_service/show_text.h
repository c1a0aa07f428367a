#pragma once

#include <string>
#include <vector>

#include "reference_service/show_model.h"

namespace RGSync::Reference {

// Readable one-line forms of the show's records, for the program's account.

const char* InstructionStateName(InstructionState state);
// {name=value, ...} with outside text made printable.
std::string DescribeValues(const FieldValues& values);
// ins-1 update_fields #3 {Channel=5}
std::string DescribeInstruction(const ShowInstruction& instruction);
// #3 uid=... identity=... {fields}
std::string DescribeFixture(const ShowFixture& fixture);
// The answer of the "status" command: a STATUS line, then one FIXTURE line
// per fixture and one INSTRUCTION line per instruction.
std::vector<std::string> DescribeShow(const ReferenceShow& show, const std::string& show_id);
// The SUMMARY line printed at exit.
std::string DescribeSummary(const ReferenceShow& show);

}  // namespace RGSync::Reference
