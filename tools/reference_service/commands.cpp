/*
 * Turns a command line into a Command in two steps: SplitCommandWords cuts the line into words,
 * and ParseCommand checks them against the form of the named command and fills in the fields that
 * kind uses. Nothing is executed and no show is consulted, so fixture and most field names pass
 * through unchecked. Failures return nothing; ParseCommand also sets a message for the user, while
 * SplitCommandWords has a single cause of failure, an unclosed quote. The limits on counts and
 * timeouts are applied here, so the code that runs a wait can add them without checking again.
 */
#include "reference_service/commands.h"

#include <algorithm>
#include <charconv>

namespace RGSync::Reference {

namespace {

// The largest count of a wait-sync and the longest timeout of a wait: far
// beyond any demonstration, and small enough that adding them to the syncs
// so far or to the clock cannot overflow.
constexpr int64_t kMostSyncs = 1'000'000'000;
constexpr int64_t kLongestWaitSeconds = 86'400;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decimal digits only, from 0 to `most`.
std::optional<int64_t> ParseCount(std::string_view text, int64_t most) {
    // Checked before from_chars, which would accept a leading minus. The sign of +N is removed by
    // the caller.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits too many for 64 bits are reported by from_chars as an error, so they are refused just
    // like a value above the limit.
    if (error != std::errc() || end != text.data() + text.size() || value > most) {
        return std::nullopt;
    }
    return value;
}

// Splits at the first equals sign, so "a=b=c" sets a to "b=c" and "Channel=" sets an empty value.
// Quotes are already gone by now: "Unit Number=3" arrives as one word with its blank inside.
std::optional<FieldAssignment> ParseAssignment(const std::string& word, std::string& error) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "expected <field>=<value>, not \"" + word + "\"";
        return std::nullopt;
    }
    return FieldAssignment{word.substr(0, equals), word.substr(equals + 1)};
}

// Stops at the first bad word with the error set. The assignments before it stay in `out`, so
// callers must drop the whole command on failure, as ParseCommand does.
bool ParseAssignments(const std::vector<std::string>& words, size_t first, std::vector<FieldAssignment>& out,
                      std::string& error) {
    for (size_t i = first; i < words.size(); ++i) {
        std::optional<FieldAssignment> assignment = ParseAssignment(words[i], error);
        if (!assignment) {
            return false;
        }
        out.push_back(std::move(*assignment));
    }
    return true;
}

// "timeout=S" as the last word of a wait; true when absent or well-formed.
bool ParseWaitTimeout(const std::vector<std::string>& words, size_t& end, Command& command,
                      std::string& error) {
    // `end` tells the caller how many words are left once the timeout is taken off. For "wait-sync
    // 3 timeout=10" it goes from 3 to 2, and the caller compares that with the exact number it
    // expects.
    end = words.size();
    // Only the last word is looked at, and never the command name itself. A timeout placed earlier
    // stays among the words and fails the caller's count check.
    if (end > 1 && words[end - 1].starts_with("timeout=")) {
        const std::optional<int64_t> seconds =
            ParseCount(std::string_view(words[end - 1]).substr(8), kLongestWaitSeconds);
        if (!seconds) {
            error = "timeout= takes whole seconds from 0 to " + std::to_string(kLongestWaitSeconds);
            return false;
        }
        command.timeout = std::chrono::seconds(*seconds);
        --end;
    }
    return true;
}

// The match is exact and case-sensitive, so "X" is refused for a move.
bool IsGeometryName(const std::string& name) {
    static const std::vector<std::string> kNames = {
        "x", "y", "z", "rot", "rotation", "x_coordinate", "y_coordinate", "z_coordinate"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

}  // namespace

// The text has to end with a newline: the help command cuts off its last character before logging
// it.
const char* const kCommandHelp =
    "Commands (one per line, on stdin or in the --script file; blank lines and lines\n"
    "starting with # are skipped; double quotes group words: \"Unit Number=3\"):\n"
    "  update <fixture> <field>=<value> ...   queue an update_fields instruction\n"
    "  move <fixture> x=<X> y=<Y> [z=<Z>] [rotation=<DEG>]\n"
    "                                         queue an update of the geometry fields\n"
    "  delete <fixture>                       queue a delete_object instruction\n"
    "  create <symbol>|- <field>=<value> ...  queue a create_object instruction for a new\n"
    "                                         fixture (- : no symbol name)\n"
    "  status                                 print the show (STATUS, FIXTURE, INSTRUCTION lines)\n"
    "  wait-sync <N>|+<N> [timeout=<S>]       hold the next commands until N observations have\n"
    "                                         been taken in (committed), counted from the start,\n"
    "                                         or +N more than now (alias: after-sync)\n"
    "  wait-ack [timeout=<S>]                 hold the next commands until every instruction\n"
    "                                         queued so far has a final acknowledgement\n"
    "  echo <text>                            print ECHO <text>\n"
    "  help                                   print this summary\n"
    "  quit                                   print the summary and exit (alias: exit)\n"
    "<fixture> is a vectorworks_uid, a fixture number (3 or #3, see status) or a\n"
    "rigbinder_fixture_id. <field> is a canonical key of the field mapping (channel,\n"
    "unit_number, ...), a Vectorworks field name (Channel, \"Unit Number\", ...) or one of\n"
    "x, y, z, rotation. A wait that reaches its timeout prints TIMEOUT and lets the\n"
    "next commands run.\n";

// Quotes may open and close anywhere in a word, so ab"c d"e is the one word abc de. Inside quotes
// a backslash keeps the next character as it is, with no special letters: \n gives n. Outside
// quotes a backslash is an ordinary character.
std::optional<std::vector<std::string>> SplitCommandWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from whether `word` is empty, so that "" counts as a word with no characters
    // instead of vanishing.
    bool in_word = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = true;
            in_word = true;
        } else if (IsBlank(c)) {
            if (in_word) {
                words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // word is built in it.
                word.clear();
                in_word = false;
            }
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    // The last word has no blank after it to end it.
    if (in_word) {
        words.push_back(std::move(word));
    }
    return words;
}

// Expects the words of SplitCommandWords, with the command name first. Each branch returns by
// itself, either a complete Command or nothing with `error` set; a name with no matching branch
// falls through to the end.
std::optional<Command> ParseCommand(const std::vector<std::string>& words, std::string& error) {
    if (words.empty()) {
        error = "empty command";
        return std::nullopt;
    }
    const std::string& name = words[0];
    Command command;
    if (name == "update" || name == "move") {
        command.kind = name == "update" ? CommandKind::Update : CommandKind::Move;
        // Three words are the least: name, fixture and one assignment.
        if (words.size() < 3) {
            error = name + " needs a fixture and at least one <field>=<value>";
            return std::nullopt;
        }
        command.fixture = words[1];
        if (!ParseAssignments(words, 2, command.assignments, error)) {
            return std::nullopt;
        }
        // A move has the same form as an update and differs only in this check, which refuses the
        // command if even one field is not a geometry name.
        if (command.kind == CommandKind::Move) {
            for (const FieldAssignment& assignment : command.assignments) {
                if (!IsGeometryName(assignment.name)) {
                    error = "move takes x, y, z and rotation, not " + assignment.name;
                    return std::nullopt;
                }
            }
        }
        return command;
    }
    if (name == "delete") {
        if (words.size() != 2) {
            error = "delete needs exactly one fixture";
            return std::nullopt;
        }
        command.kind = CommandKind::Delete;
        command.fixture = words[1];
        return command;
    }
    if (name == "create") {
        // Assignments are optional here, so "create -" alone is accepted.
        if (words.size() < 2) {
            error = "create needs a symbol name (or -)";
            return std::nullopt;
        }
        command.kind = CommandKind::Create;
        // The dash becomes an empty symbol name. It must be written out, because the second word
        // is always taken as the symbol and never as an assignment.
        command.symbol_name = words[1] == "-" ? std::string() : words[1];
        if (!ParseAssignments(words, 2, command.assignments, error)) {
            return std::nullopt;
        }
        return command;
    }
    if (name == "wait-sync" || name == "after-sync") {
        command.kind = CommandKind::WaitSync;
        size_t end = 0;
        if (!ParseWaitTimeout(words, end, command, error)) {
            return std::nullopt;
        }
        // After the timeout is taken off, exactly the name and the count must remain. "wait-sync
        // timeout=5" leaves 1 and is refused here, before words[1] is read as a count.
        if (end != 2) {
            error = name + " needs a count: N or +N";
            return std::nullopt;
        }
        std::string_view count = words[1];
        command.relative = count.starts_with('+');
        const std::optional<int64_t> value =
            ParseCount(command.relative ? count.substr(1) : count, kMostSyncs);
        if (!value) {
            error = name + " needs a count from 0 to " + std::to_string(kMostSyncs) + ": N or +N";
            return std::nullopt;
        }
        command.sync_count = *value;
        return command;
    }
    if (name == "wait-ack") {
        command.kind = CommandKind::WaitAck;
        size_t end = 0;
        if (!ParseWaitTimeout(words, end, command, error)) {
            return std::nullopt;
        }
        // Only the name may remain, so a count or a misspelt timeout is an error rather than
        // ignored.
        if (end != 1) {
            error = "wait-ack takes only timeout=<S>";
            return std::nullopt;
        }
        return command;
    }
    if (name == "echo") {
        command.kind = CommandKind::Echo;
        for (size_t i = 1; i < words.size(); ++i) {
            // Words are joined again with single blanks, so runs of blanks survive only inside
            // quotes. A bare echo gives an empty text.
            command.text += (i > 1 ? " " : "") + words[i];
        }
        return command;
    }
    const bool no_arguments = words.size() == 1;
    if (name == "status" && no_arguments) {
        command.kind = CommandKind::Status;
        return command;
    }
    if (name == "help" && no_arguments) {
        command.kind = CommandKind::Help;
        return command;
    }
    if ((name == "quit" || name == "exit") && no_arguments) {
        command.kind = CommandKind::Quit;
        return command;
    }
    // A known name gets here only with extra words, since without them it has returned above.
    // "status now" therefore reports that status takes no arguments, while "foo" and "foo bar"
    // both report an unknown command.
    error = no_arguments || (name != "status" && name != "help" && name != "quit" && name != "exit")
                ? "unknown command " + name
                : name + " takes no arguments";
    return std::nullopt;
}

}  // namespace RGSync::Reference
