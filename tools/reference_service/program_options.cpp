#include "reference_service/program_options.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace RGSync::Reference {

namespace {

constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

const char* const kProgramUsage =
    "Usage: rigbinder-reference-service [options]\n"
    "\n"
    "A reference desktop sync service for the Rigbinder Sync plug-in: an in-memory show\n"
    "behind the show API on 127.0.0.1, with the discovery endpoint of the desktop app.\n"
    "It learns the drawing's fixtures from the plug-in's observations and hands out the\n"
    "apply instructions that commands ask for. It prints, one per line:\n"
    "  BLOB RGCFG1:...      the connection blob to paste into Start Sync\n"
    "  READY port=N show=ID once it listens\n"
    "  RECV ...             one line per request it received (RECV refused ... for refusals)\n"
    "  QUEUED, ERROR, WAITING, DONE, TIMEOUT, ECHO, STATUS/FIXTURE/INSTRUCTION\n"
    "                       what the commands did\n"
    "  SUMMARY ...          at exit\n"
    "\n"
    "Options:\n"
    "  --port N              listen on 127.0.0.1:N (1024-65535); default: the first free\n"
    "                        port of 51000-51511, where the plug-in's discovery looks\n"
    "  --show-id ID          the show's id (default demo-show)\n"
    "  --api-key KEY         the API key callers must send (default: a new random key)\n"
    "  --api-key-file FILE   read the API key from the first line of FILE\n"
    "  --field-mapping FILE  a JSON object of canonical key -> Vectorworks field name,\n"
    "                        handed to the plug-in in the handshake (default: built in)\n"
    "  --script FILE         run the commands of FILE first, then those of stdin\n"
    "  --no-stdin            read no commands from stdin; run until quit or a signal\n"
    "  --state-out FILE      at exit, write the show as JSON to FILE\n"
    "  --help                print this text and the commands\n"
    "\n"
    "It exits with status 0 after quit, at the end of stdin once every queued command\n"
    "is done, or at SIGTERM or SIGINT; with 1 when it cannot listen or write the state\n"
    "file; with 2 for wrong arguments. While it listens inside 51000-51511 it holds the\n"
    "test suite's lock of that range (/tmp/rgsync-discovery-port-range.lock).\n"
    "\n";

bool ParseProgramOptions(const std::vector<std::string>& arguments, ProgramOptions& options, std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--no-stdin") {
            options.read_stdin = false;
            continue;
        }
        const bool takes_value = name == "--port" || name == "--show-id" || name == "--api-key" ||
                                 name == "--api-key-file" || name == "--field-mapping" || name == "--script" ||
                                 name == "--state-out";
        if (!takes_value) {
            error = "unknown option " + name;
            return false;
        }
        if (i + 1 >= arguments.size()) {
            error = name + " needs a value";
            return false;
        }
        const std::string& value = arguments[++i];
        if (name == "--port") {
            int port = 0;
            const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (failure != std::errc() || end != value.data() + value.size() || port < kLowestPort ||
                port > kHighestPort) {
                error = "--port takes a port from 1024 to 65535";
                return false;
            }
            options.port = port;
        } else if (name == "--show-id") {
            if (value.empty()) {
                error = "--show-id must not be empty";
                return false;
            }
            options.show_id = value;
        } else if (name == "--api-key") {
            if (value.empty()) {
                error = "--api-key must not be empty";
                return false;
            }
            options.api_key = value;
        } else if (name == "--api-key-file") {
            options.api_key_file = value;
        } else if (name == "--field-mapping") {
            options.field_mapping_file = value;
        } else if (name == "--script") {
            options.script_file = value;
        } else {
            options.state_out_file = value;
        }
    }
    if (options.api_key && options.api_key_file) {
        error = "give --api-key or --api-key-file, not both";
        return false;
    }
    return true;
}

bool ReadApiKeyFile(const std::string& path, std::string& key, std::string& error) {
    std::ifstream in(path);
    std::string line;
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
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        error = path + " is not a JSON object";
        return false;
    }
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
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return true;
}

}  // namespace RGSync::Reference
