#include "headless_host/program_options.h"

#include <iostream>

namespace RGSyncHeadless {

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments,
                                   const std::string& default_module, const std::string& default_resources) {
    ProgramOptions options;
    options.module_path = default_module;
    options.resource_root = default_resources;
    int step_number = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw StepError(argument + " needs a value.");
            return arguments[++i];
        };
        auto duration = [&]() {
            const std::string& text = value();
            const auto parsed = ParseDuration(text);
            if (!parsed || parsed->count() == 0) throw StepError(argument + ": not a duration: " + text);
            return *parsed;
        };
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--module") {
            options.module_path = value();
        } else if (argument == "--resources") {
            options.resource_root = value();
        } else if (argument == "--drawing") {
            options.drawing = value();
        } else if (argument == "--settings") {
            options.settings = value();
        } else if (argument == "--save-drawing") {
            options.save_drawing = value();
        } else if (argument == "--tick") {
            options.tick = duration();
        } else if (argument == "--timeout") {
            options.timeout = duration();
        } else if (argument == "--script") {
            const std::string& path = value();
            if (path == "-") {
                std::string text;
                for (int number = 1; std::getline(std::cin, text); ++number) {
                    options.steps.push_back({text, "stdin:" + std::to_string(number)});
                }
            } else {
                for (ScriptLine& line : ReadScriptFile(path)) options.steps.push_back(std::move(line));
            }
        } else if (argument == "--step") {
            options.steps.push_back({value(), "step " + std::to_string(++step_number)});
        } else if (argument.starts_with("--")) {
            throw StepError("Unknown option " + argument + " (see --help).");
        } else {
            options.steps.push_back({argument, "step " + std::to_string(++step_number)});
        }
    }
    if (!options.help && options.module_path.empty()) throw StepError("Give the module with --module.");
    return options;
}

const char* ProgramUsage() {
    return R"(Usage: rigbinder-headless-host [options] [STEP...]

Loads the plug-in module into a simulated Vectorworks and plays a scenario:
the steps of the --script files and of --step/STEP arguments, in the order
given. Prints what the plug-in shows (message bar, dialogs, sync log) as
timestamped lines.

Options:
  --module FILE        the module (default: the Rigbinder-Sync.vlb built with this program)
  --resources DIR      the folder that holds Rigbinder-Sync/Strings (default: the source tree's)
  --drawing FILE       the drawing that "open" opens
  --settings FILE      the application's saved settings, read and written through (JSON);
                       without it they live in memory only
  --save-drawing FILE  at the end, write the drawing (the last one closed, when none is open)
  --tick DURATION      time between idle ticks (default 50ms)
  --timeout DURATION   idle-until's timeout when a line gives none (default 60s)
  --script FILE        scenario lines from FILE ("-": standard input)
  --step LINE          one scenario line (so is every argument that is not an option)
  --help               this text

Exit status: 0 when every step succeeded, 1 when a step failed, 2 for wrong
arguments or a module that cannot be loaded.

)";
}

}  // namespace RGSyncHeadless
