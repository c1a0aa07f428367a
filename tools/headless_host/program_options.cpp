/*
 * Turns the command line into a ProgramOptions by means of CLI11. Describe binds the options to
 * variables and serves both parsing and the help text, so the two cannot drift apart.
 * ParseProgramOptions then converts the durations and walks the order in which CLI11 met the
 * options, merging script files and single steps into one list.
 */
#include "headless_host/program_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <map>

namespace RGSyncHeadless {

namespace {

constexpr const char* kDescription =
    "Loads the plug-in module into a simulated Vectorworks and plays a scenario: the\n"
    "steps of the --script files and of --step/STEP arguments, in the order given.\n"
    "Prints what the plug-in shows (message bar, dialogs, sync log) as timestamped lines.\n";

constexpr const char* kExitStatus =
    "Exit status: 0 when every step succeeded, 1 when a step failed (the module is\n"
    "still unloaded), 2 for wrong arguments or a module that cannot be loaded.\n\n";

// The option values as text, before the steps are put in order.
struct CommandLineText {
    // ParseProgramOptions assigns both durations from these texts on every successful parse, so
    // these defaults win over the ones in ProgramOptions. As text they also appear in the help as
    // written here.
    std::string tick = "50ms";
    std::string timeout = "60s";
    std::vector<std::string> scripts;
    std::vector<std::string> steps;
    std::vector<std::string> positional_steps;
};

// The app owns its options; the pointers only identify them later in parse_order() and are valid
// as long as the app lives.
struct CommandLine {
    CLI::App app{kDescription, "rigbinder-headless-host"};
    CLI::Option* script = nullptr;
    CLI::Option* step = nullptr;
    CLI::Option* positional_step = nullptr;
};

// CLI11 takes an empty string from the check as success and any other text as the error. A
// duration of zero is refused along with malformed text.
const CLI::Validator& DurationCheck() {
    static const CLI::Validator check(
        [](const std::string& text) -> std::string {
            const auto duration = ParseDuration(text);
            if (!duration || duration->count() == 0)
                return "not a duration: " + text + " (e.g. 500ms, 5s, 2m)";
            return {};
        },
        "");
    return check;
}

void Describe(CommandLine& line, ProgramOptions& options, CommandLineText& text) {
    CLI::App& app = line.app;
    app.footer(std::string(kExitStatus) + ScriptRunner::CommandSummary());
    app.add_option("--module", options.module_path, "the module to load")
        ->type_name("FILE")
        ->capture_default_str();
    app.add_option("--resources", options.resource_root, "the folder that holds Rigbinder-Sync/Strings")
        ->type_name("DIR")
        ->capture_default_str();
    app.add_option("--drawing", options.drawing, "the drawing that \"open\" opens")->type_name("FILE");
    app.add_option("--settings", options.settings,
                   "the application's saved settings, read and written through\n"
                   "(JSON); without it they live in memory only")
        ->type_name("FILE");
    app.add_option("--save-drawing", options.save_drawing,
                   "at the end, write the drawing (the last one closed, when none is open)")
        ->type_name("FILE");
    app.add_option("--tick", text.tick, "time between idle ticks")
        ->type_name("DURATION")
        ->check(DurationCheck())
        ->capture_default_str();
    app.add_option("--timeout", text.timeout, "idle-until's timeout when a line gives none")
        ->type_name("DURATION")
        ->check(DurationCheck())
        ->capture_default_str();
    // One value per --script or --step: otherwise a vector option would also take the words after
    // it, and in "--step a b" the b would not reach the positional STEP.
    line.script = app.add_option("--script", text.scripts, "scenario lines from FILE (\"-\": standard input)")
                      ->type_name("FILE")
                      ->allow_extra_args(false);
    line.step =
        app.add_option("--step", text.steps, "one scenario line")->type_name("LINE")->allow_extra_args(false);
    line.positional_step = app.add_option("STEP", text.positional_steps, "one scenario line each");
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments,
                                   const std::string& default_module, const std::string& default_resources) {
    ProgramOptions options;
    // The defaults must be in place before Describe, because capture_default_str copies the
    // current values into the help.
    options.module_path = default_module;
    options.resource_root = default_resources;
    CommandLineText text;
    CommandLine line;
    Describe(line, options, text);
    // CLI11 takes the arguments last one first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        line.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // CLI11 reports --help by throwing. Returning here means that no script is read and no
        // module path is demanded.
        options.help = true;
        return options;
    } catch (const CLI::ParseError& e) {
        throw StepError(e.what());
    }
    // The dereference relies on DurationCheck having refused malformed text during the parse.
    // Built-in defaults are not checked there, so they must be valid durations.
    options.tick = *ParseDuration(text.tick);
    options.timeout = *ParseDuration(text.timeout);
    if (options.module_path.empty()) throw StepError("Give the module with --module.");

    // Script files and steps run in the order they were given.
    std::map<const CLI::Option*, size_t> taken;
    int step_number = 0;
    for (const CLI::Option* option : line.app.parse_order()) {
        // An option appears in parse_order() once per value, and its counter picks the next one.
        // For "--step a --script f --step b" the walk takes value 0 of --step, the lines of f,
        // then value 1 of --step.
        const std::string& value = option->results().at(taken[option]++);
        if (option == line.script && value == "-") {
            std::string input;
            for (int number = 1; std::getline(std::cin, input); ++number) {
                options.steps.push_back({input, "stdin:" + std::to_string(number)});
            }
        } else if (option == line.script) {
            for (ScriptLine& script_line : ReadScriptFile(value))
                options.steps.push_back(std::move(script_line));
        } else if (option == line.step || option == line.positional_step) {
            // One counter serves --step and positional steps; script lines do not advance it.
            options.steps.push_back({value, "step " + std::to_string(++step_number)});
        }
    }
    return options;
}

// Describes the options without parsing, so the defaults shown are the ones passed in.
std::string ProgramHelp(const std::string& default_module, const std::string& default_resources) {
    ProgramOptions options;
    options.module_path = default_module;
    options.resource_root = default_resources;
    CommandLineText text;
    CommandLine line;
    Describe(line, options, text);
    return line.app.help();
}

}  // namespace RGSyncHeadless
