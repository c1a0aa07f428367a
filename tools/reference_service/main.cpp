// rigbinder-reference-service: the reference desktop sync service. See
// --help and the README section "Reference sync service".

#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "reference_service/command_runner.h"
#include "reference_service/input_watcher.h"
#include "reference_service/program_options.h"
#include "reference_service/reference_service.h"
#include "reference_service/show_state_json.h"
#include "reference_service/show_text.h"

namespace {

using namespace RGSync::Reference;

constexpr const char* kProgram = "rigbinder-reference-service";

int Fail(int status, const std::string& message) {
    std::cerr << kProgram << ": " << message << '\n';
    return status;
}

// Does the reading that can fail on a wrong argument or file before anything listens. A key given
// directly wins over a key file, and with neither a new one is made. The first failure sets
// `error` and leaves the later files unread.
bool Settle(const ProgramOptions& options, ReferenceServiceSettings& settings,
            std::vector<std::string>& script, std::string& error) {
    settings.show_id = options.show_id;
    if (options.api_key) {
        settings.api_key = *options.api_key;
    } else if (options.api_key_file) {
        if (!ReadApiKeyFile(*options.api_key_file, settings.api_key, error)) {
            return false;
        }
    } else {
        settings.api_key = GenerateApiKey();
    }
    if (options.field_mapping_file &&
        !ReadFieldMappingFile(*options.field_mapping_file, settings.field_mapping, error)) {
        return false;
    }
    return !options.script_file || ReadScriptLines(*options.script_file, script, error);
}

int Serve(const ProgramOptions& options) {
    ReferenceServiceSettings settings;
    std::vector<std::string> script;
    std::string error;
    if (!Settle(options, settings, script, error)) {
        return Fail(2, error);
    }
    // The handlers go in before the service starts: a signal during the start leaves its byte in
    // the pipe until the watcher polls it.
    const int stop_fd = InstallTerminationSignalPipe();

    EventLog log(std::cout);
    ReferenceService service(settings, log);
    try {
        service.Start(options.port.value_or(ReferenceService::kAnyPortInDiscoveryRange));
    } catch (const std::exception& failure) {
        return Fail(1, failure.what());
    }
    {
        // The watcher below is declared after the runner and so destroyed first: its thread, which
        // calls the runner, is joined while the runner still exists. Both are gone before the
        // service is stopped.
        CommandRunner runner(service.show(), settings.show_id, log);
        // Queued before the watcher exists, so that these lines come ahead of those from stdin.
        // The first one has the source "script:1".
        for (size_t i = 0; i < script.size(); ++i) {
            runner.AddLine(script[i], "script:" + std::to_string(i + 1));
        }
        // Written before READY, so that a driver waiting for READY has the blob by then.
        log.Line("BLOB " + service.connection_blob());
        log.Line("READY port=" + std::to_string(service.port()) + " show=" + settings.show_id);
        InputWatcher watcher(runner, options.read_stdin ? STDIN_FILENO : -1, stop_fd);
        runner.Run();
    }
    // The summary and the state file are both made after this stop.
    service.Stop();
    log.Line(DescribeSummary(service.show()));
    if (options.state_out_file) {
        if (!WriteShowStateFile(*options.state_out_file, ShowStateJson(service.show(), settings.show_id),
                                error)) {
            return Fail(1, error);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ProgramOptions options;
    std::string error;
    if (!ParseProgramOptions(arguments, options, error)) {
        std::cerr << kProgram << ": " << error << "\nRun with --help for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << ProgramHelp();
        return 0;
    }
    // Catches what Serve does not handle itself, such as the watcher failing to make its pipe.
    try {
        return Serve(options);
    } catch (const std::exception& failure) {
        return Fail(1, failure.what());
    }
}
