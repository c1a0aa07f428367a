// rigbinder-headless-host: the plug-in module in a simulated Vectorworks,
// driven by a scenario (see --help and the README).

#include <csignal>
#include <iostream>

#include "headless_host/headless_session.h"
#include "headless_host/program_options.h"
#include "headless_host/script_runner.h"

namespace {

// A signal handler may portably write only a few kinds of object, and this type is one of them.
// The handler just sets the flag; the session reads it between ticks.
volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) {
    g_interrupted = 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace RGSyncHeadless;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    ProgramOptions options;
    try {
        // Parsed before a session exists, so a bad option ends with status 2 without loading the
        // module.
        options = ParseProgramOptions(arguments, RGSYNC_DEFAULT_MODULE, RGSYNC_DEFAULT_RESOURCES);
    } catch (const StepError& e) {
        std::cerr << "rigbinder-headless-host: " << e.what() << "\nRun with --help for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << ProgramHelp(RGSYNC_DEFAULT_MODULE, RGSYNC_DEFAULT_RESOURCES);
        return 0;
    }

    // Installed before the module loads, so a signal during start-up is remembered until the first
    // interrupt check.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    bool succeeded = false;
    try {
        HeadlessSession session({.module_path = options.module_path,
                                 .resource_root = options.resource_root,
                                 .settings_path = options.settings,
                                 .tick_interval = options.tick},
                                std::cout);
        session.SetInterruptCheck([] { return g_interrupted != 0; });
        ScriptRunner runner(session,
                            {.default_drawing = options.drawing, .default_timeout = options.timeout});
        succeeded = runner.Run(options.steps);
        // The copy is also written when Run returned false. Its own try block turns a write error
        // into a failed result while the remaining reports and Shutdown still happen.
        if (!options.save_drawing.empty()) {
            try {
                session.WriteDrawingCopy(options.save_drawing);
                session.Print("SAVED", options.save_drawing);
            } catch (const std::exception& e) {
                session.Print("FAIL", std::string("--save-drawing: ") + e.what());
                succeeded = false;
            }
        }
        // Unused answers are only reported; they leave the result unchanged.
        if (session.Sim().PendingDialogAnswers() > 0) {
            session.Print("NOTE", std::to_string(session.Sim().PendingDialogAnswers()) +
                                      " queued answer(s) were not used: no dialog asked for them.");
        }
        // Unloading comes first, so the closing line is printed after the module has been given
        // back.
        session.Shutdown();
        session.Print(succeeded ? "DONE" : "FAILED", succeeded ? "every step succeeded" : "a step failed");
    } catch (const ModuleLoadError& e) {
        // ModuleLoadError is itself a std::exception, so it must be caught first to keep status 2,
        // a module that could not be loaded, apart from status 1, a run that failed.
        std::cerr << "rigbinder-headless-host: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        // The session is gone, the module with it.
        std::cerr << "rigbinder-headless-host: " << e.what() << "\n";
        return 1;
    }
    return succeeded ? 0 : 1;
}
