#pragma once

#include <chrono>
#include <optional>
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

// Reads the command line (without the program name). Throws StepError with
// the reason when it is wrong.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments,
                                   const std::string& default_module, const std::string& default_resources);

const char* ProgramUsage();

}  // namespace RGSyncHeadless
