#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "headless_host/script_runner.h"

namespace RGSyncHeadless {

struct ProgramOptions {
    std::string module_path;
    std::string resource_root;
    std::string drawing;
    std::string settings;
    std::string save_drawing;
    std::chrono::milliseconds tick{50};
    std::chrono::milliseconds timeout{60000};
    // The steps of --script files and --step/positional arguments, in the
    // order given.
    std::vector<ScriptLine> steps;
    bool help = false;
};

// Reads the command line (without the program name); --script files are read
// here ("-": standard input). Throws StepError with the reason when it is
// wrong (an unknown option, a missing or malformed value, a script that
// cannot be read).
ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments,
                                   const std::string& default_module, const std::string& default_resources);

// The --help text: options, exit status and the scenario commands.
std::string ProgramHelp(const std::string& default_module, const std::string& default_resources);

}  // namespace RGSyncHeadless
