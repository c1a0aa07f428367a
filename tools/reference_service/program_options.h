#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reference_service/show_records.h"

namespace RGSync::Reference {

struct ProgramOptions {
    bool help = false;
    std::optional<int> port;  // none: the first free port of the discovery range
    std::string show_id = "demo-show";
    std::optional<std::string> api_key;
    std::optional<std::string> api_key_file;
    std::optional<std::string> field_mapping_file;
    std::optional<std::string> script_file;
    std::optional<std::string> state_out_file;
    bool read_stdin = true;
};

// Reads the arguments after the program name; false with `error` set when
// they are not understood (an unknown option, a missing value, a port outside
// 1024-65535, an empty show id or key, both --api-key and --api-key-file).
bool ParseProgramOptions(const std::vector<std::string>& arguments, ProgramOptions& options,
                         std::string& error);

// The --help text: options, exit status and the commands.
std::string ProgramHelp();

// The first line of a file, without surrounding blanks; false when the file
// cannot be read or that line is empty.
bool ReadApiKeyFile(const std::string& path, std::string& key, std::string& error);
// A JSON object of canonical key -> Vectorworks field name (strings only).
bool ReadFieldMappingFile(const std::string& path, FieldValues& mapping, std::string& error);
bool ReadScriptLines(const std::string& path, std::vector<std::string>& lines, std::string& error);

}  // namespace RGSync::Reference
