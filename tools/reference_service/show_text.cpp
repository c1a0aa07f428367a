/*
 * Turns the show's records into single lines of key=value text. The small formatters build on one
 * another: DescribeValues renders a field map, the fixture and instruction formatters embed it,
 * and DescribeShow puts a record tag before their results. DescribeShow and DescribeSummary read
 * the show through its accessors into local values and format those, so nothing here changes the
 * show or keeps state between calls.
 */
#include "reference_service/show_text.h"

#include <algorithm>

#include "reference_service/event_log.h"

namespace RGSync::Reference {

// The switch has no default, so a compiler with enum warnings on can point out a newly added
// state. The result is a string literal, which callers can append without a null check or freeing
// it.
const char* InstructionStateName(InstructionState state) {
    switch (state) {
        case InstructionState::Queued:
            return "queued";
        case InstructionState::Pulled:
            return "pulled";
        case InstructionState::Acknowledged:
            return "acknowledged";
        case InstructionState::Withdrawn:
            return "withdrawn";
    }
    // Reached only when the value matches none of the cases above.
    return "unknown";
}

// Entries follow the map's own iteration order. An empty map gives "{}".
std::string DescribeValues(const FieldValues& values) {
    std::string text = "{";
    for (const auto& [name, value] : values) {
        // Longer than the opening brace means an entry is already there. Each entry adds at least
        // "=", so this holds even after an empty name and value.
        if (text.size() > 1) {
            text += ", ";
        }
        text += Printable(name) + "=" + Printable(value);
    }
    return text + "}";
}

std::string DescribeInstruction(const ShowInstruction& instruction) {
    std::string text = instruction.instruction_id + " " + instruction.operation + " #" +
                       std::to_string(instruction.fixture_id);
    if (!instruction.symbol_name.empty()) {
        text += " symbol=" + Printable(instruction.symbol_name);
    }
    // Without values the braces are left out altogether, whereas DescribeFixture prints "{}" for a
    // fixture without fields.
    if (!instruction.values.empty()) {
        text += ' ';
        text += DescribeValues(instruction.values);
    }
    return text;
}

std::string DescribeFixture(const ShowFixture& fixture) {
    // Appended piece by piece: "literal" + std::string&& trips a false
    // -Wrestrict of the optimiser.
    std::string text = "#";
    text += std::to_string(fixture.fixture_id);
    text += " uid=";
    text += Printable(fixture.vectorworks_uid);
    text += " identity=";
    text += Printable(fixture.rigbinder_fixture_id);
    if (fixture.pending_creation) {
        text += " pending-creation";
    }
    if (!fixture.symbol_name.empty()) {
        text += " symbol=" + Printable(fixture.symbol_name);
    }
    text += ' ';
    text += DescribeValues(fixture.fields);
    return text;
}

// The STATUS totals and the lines below them come from the same local vectors, so the fixture and
// instruction counts match the lines that follow.
std::vector<std::string> DescribeShow(const ReferenceShow& show, const std::string& show_id) {
    const std::vector<ShowFixture> fixtures = show.Fixtures();
    const std::vector<ShowInstruction> instructions = show.Instructions();
    const auto in_state = [&instructions](InstructionState state) {
        return std::count_if(instructions.begin(), instructions.end(),
                             [state](const ShowInstruction& instruction) { return instruction.state == state; });
    };
    const ShowCounters counters = show.Counters();
    std::vector<std::string> lines;
    // Withdrawn instructions count in the total but have no figure of their own: with one queued,
    // two acknowledged and one withdrawn, the line says instructions=4 queued=1 pulled=0
    // acknowledged=2.
    lines.push_back("STATUS show=" + Printable(show_id) + " fixtures=" + std::to_string(fixtures.size()) +
                    " instructions=" + std::to_string(instructions.size()) +
                    " queued=" + std::to_string(in_state(InstructionState::Queued)) +
                    " pulled=" + std::to_string(in_state(InstructionState::Pulled)) +
                    " acknowledged=" + std::to_string(in_state(InstructionState::Acknowledged)) +
                    " syncs=" + std::to_string(counters.syncs_completed));
    for (const ShowFixture& fixture : fixtures) {
        lines.push_back("FIXTURE " + DescribeFixture(fixture));
    }
    for (const ShowInstruction& instruction : instructions) {
        std::string line = "INSTRUCTION " + DescribeInstruction(instruction) +
                           " state=" + InstructionStateName(instruction.state);
        // Status and message appear only once they hold text; the message is quoted to mark where
        // free text starts and ends.
        if (!instruction.status.empty()) {
            line += " status=" + Printable(instruction.status);
        }
        if (!instruction.message.empty()) {
            line += " message=\"" + Printable(instruction.message) + "\"";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Here acknowledged counts instructions now in that state, while acks is a counter the show keeps
// itself, so the two are separate figures.
std::string DescribeSummary(const ReferenceShow& show) {
    const ShowCounters counters = show.Counters();
    const std::vector<ShowInstruction> instructions = show.Instructions();
    const auto acknowledged = std::count_if(instructions.begin(), instructions.end(), [](const ShowInstruction& instruction) {
        return instruction.state == InstructionState::Acknowledged;
    });
    return "SUMMARY handshakes=" + std::to_string(counters.handshakes) +
           " observations=" + std::to_string(counters.observations) +
           " full=" + std::to_string(counters.full_observations) +
           " delta=" + std::to_string(counters.delta_observations) + " commits=" + std::to_string(counters.commits) +
           " syncs=" + std::to_string(counters.syncs_completed) + " waits=" + std::to_string(counters.waits) +
           " pulls=" + std::to_string(counters.pulls) + " acks=" + std::to_string(counters.acks) +
           " rejected=" + std::to_string(counters.rejected) + " fixtures=" + std::to_string(show.Fixtures().size()) +
           " instructions=" + std::to_string(instructions.size()) + " acknowledged=" + std::to_string(acknowledged);
}

}  // namespace RGSync::Reference
