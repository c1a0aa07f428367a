#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reference_service/show_model.h"

namespace RGSync::Reference {

// The words of a command line: blanks separate words, double quotes group
// blanks into a word (and are removed), and inside quotes a backslash keeps
// the next character as it is. Nothing for an unterminated quote.
std::optional<std::vector<std::string>> SplitCommandWords(std::string_view line);

enum class CommandKind { Update, Move, Delete, Create, Status, WaitSync, WaitAck, Echo, Help, Quit };

struct Command {
    CommandKind kind = CommandKind::Status;
    std::string fixture;                          // update, move, delete
    std::string symbol_name;                      // create; empty for "-"
    std::vector<FieldAssignment> assignments;     // update, move, create
    int64_t sync_count = 0;                       // wait-sync
    bool relative = false;                        // wait-sync +N
    std::optional<std::chrono::seconds> timeout;  // wait-sync, wait-ack
    std::string text;                             // echo
};

// Reads the words of one command; nothing with `error` set when they are not
// a command.
std::optional<Command> ParseCommand(const std::vector<std::string>& words, std::string& error);

// The command summary printed by "help" and --help.
extern const char* const kCommandHelp;

}  // namespace RGSync::Reference
