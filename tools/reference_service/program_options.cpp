/*
 * Turns the command line into a ProgramOptions and reads the files it names. One function declares
 * the options for both parsing and the help text, so the two cannot drift apart. Parsing just
 * stores the file paths; the readers are called separately, and each reports failure by returning
 * false with a message that names the path.
 */
#include "reference_service/program_options.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "reference_service/commands.h"

namespace RGSync::Reference {

namespace {

// Both bounds are included in the accepted range: 1024 passes, 1023 is refused.
constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;

// For "  abc\r" the first kept index is 2 and the last 4, so 4 - 2 + 1 = 3 characters remain. Text
// of blanks alone gives an empty string.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

constexpr const char* kDescription =
    "A reference desktop sync service for the Rigbinder Sync plug-in: an in-memory show\n"
    "behind the show API on 127.0.0.1, with the discovery endpoint of the desktop app.\n"
    "It learns the drawing's fixtures from the plug-in's observations and hands out the\n"
    "apply instructions that commands ask for. It prints, one per line:\n"
    "  BLOB RGCFG1:...      the connection blob to paste into Start Sync\n"
    "  READY port=N show=ID once it listens\n"
    "  RECV ...             one line per request it received (RECV refused ... for refusals)\n"
    "  QUEUED, ERROR, WAITING, DONE, TIMEOUT, ECHO, STATUS/FIXTURE/INSTRUCTION\n"
    "                       what the commands did\n"
    "  SUMMARY ...          at exit\n";

constexpr const char* kExitStatus =
    "It exits with status 0 after quit, at the end of stdin once every queued command\n"
    "is done, or at SIGTERM or SIGINT; with 1 when it cannot listen (without --port:\n"
    "every port of 51000-51511 is taken) or write the state file; with 2 for wrong\n"
    "arguments.\n\n";

// CLI11 takes an empty result as acceptance and any other text as the error message. The validator
// is static because a reference to it is returned.
const CLI::Validator& NotEmpty() {
    static const CLI::Validator check(
        [](const std::string& text) {
            return text.empty() ? std::string("must not be empty") : std::string();
        },
        "TEXT");
    return check;
}

// Binds each option to a member of `options`, so parsing writes straight into it and an option
// that is not given keeps its default. The bindings are references: `options` must live as long as
// `app` is used.
void Describe(CLI::App& app, ProgramOptions& options) {
    app.footer(std::string(kExitStatus) + kCommandHelp);
    app.add_option("--port", options.port,
                   "listen on 127.0.0.1:N; default: the first free port of\n"
                   "51000-51511, where the plug-in's discovery looks")
        ->type_name("N")
        ->check(CLI::Range(kLowestPort, kHighestPort));
    app.add_option("--show-id", options.show_id, "the show's id")
        ->type_name("ID")
        ->check(NotEmpty())
        ->capture_default_str();
    CLI::Option* key = app.add_option("--api-key", options.api_key,
                                      "the API key callers must send (default: a new random key)")
                           ->type_name("KEY")
                           ->check(NotEmpty());
    app.add_option("--api-key-file", options.api_key_file, "read the API key from the first line of FILE")
        ->type_name("FILE")
        ->excludes(key);
    // Stored as a path here; a file that does not exist is noticed when ReadFieldMappingFile opens
    // it.
    app.add_option("--field-mapping", options.field_mapping_file,
                   "a JSON object of canonical key -> Vectorworks field name,\n"
                   "handed to the plug-in in the handshake (default: built in)")
        ->type_name("FILE");
    app.add_option("--script", options.script_file, "run the commands of FILE first, then those of stdin")
        ->type_name("FILE");
    // A callback, because the flag has to turn a member off that is true by default.
    app.add_flag_callback(
        "--no-stdin", [&options] { options.read_stdin = false; },
        "read no commands from stdin; run until quit or a signal");
    app.add_option("--state-out", options.state_out_file, "at exit, write the show as JSON to FILE")
        ->type_name("FILE");
}

}  // namespace

bool ParseProgramOptions(const std::vector<std::string>& arguments, ProgramOptions& options,
                         std::string& error) {
    CLI::App app(kDescription, "rigbinder-reference-service");
    Describe(app, options);
    // CLI11 takes the arguments last one first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        // CLI11 reports --help by an exception that is itself a ParseError, so it has to be caught
        // ahead of the general case or help would count as a failure.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        options.help = true;
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return false;
    }
    return true;
}

std::string ProgramHelp() {
    // Fresh options, so that the default shown for the show id is the built-in one.
    ProgramOptions options;
    CLI::App app(kDescription, "rigbinder-reference-service");
    Describe(app, options);
    return app.help();
}

bool ReadApiKeyFile(const std::string& path, std::string& key, std::string& error) {
    std::ifstream in(path);
    std::string line;
    // An empty file fails here as unreadable; a file whose first line is blank gets the other
    // message below.
    if (!in || !std::getline(in, line)) {
        error = "cannot read " + path;
        return false;
    }
    key = Trimmed(line);
    if (key.empty()) {
        error = "the first line of " + path + " holds no API key";
        return false;
    }
    return true;
}

bool ReadFieldMappingFile(const std::string& path, FieldValues& mapping, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, malformed text gives a discarded value, which the next check
    // treats like JSON of another type.
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        error = path + " is not a JSON object";
        return false;
    }
    // The file replaces the mapping and is not merged into it; an empty object gives an empty
    // mapping. When a member is refused, those stored before it remain, so the result counts only
    // when true is returned.
    mapping.clear();
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string() || key.empty()) {
            error = path + ": every member must be a canonical key with a Vectorworks field name as string";
            return false;
        }
        mapping[key] = value.get<std::string>();
    }
    return true;
}

bool ReadScriptLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    // Blank lines are kept, so that an index into `lines` plus one is the line's number in the
    // file, which Serve uses to name the source. Lines are appended to what the vector already
    // holds.
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return true;
}

}  // namespace RGSync::Reference
