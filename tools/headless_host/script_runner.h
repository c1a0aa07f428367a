#pragma once

// The scenario language of the headless host: one command per line, run in
// order against a HeadlessSession (the README's "Headless host" section lists
// the commands and conditions).

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "headless_host/headless_session.h"
#include "headless_host/script_text.h"

namespace RGSyncHeadless {

// One line of a scenario and where it came from ("scenario.txt:3", "--step 2").
struct ScriptLine {
    std::string text;
    std::string origin;
};

// Reads a scenario file into lines; throws StepError when it cannot be read.
std::vector<ScriptLine> ReadScriptFile(const std::string& path);

struct RunnerOptions {
    // What "open" without a file opens.
    std::string default_drawing;
    // Where ${NAME} takes its values.
    VariableLookup variables = EnvironmentVariable;
    // The timeout of idle-until when the line gives none.
    std::chrono::milliseconds default_timeout{60000};
};

class ScriptRunner {
public:
    ScriptRunner(HeadlessSession& session, RunnerOptions options);

    // Runs one line (a blank line or a comment does nothing). Throws
    // StepError when the line cannot be read or its step fails.
    void RunLine(const std::string& line);

    // Runs the lines in order, each announced as a STEP line; stops at the
    // first failing one, which is reported as FAIL. True when every step
    // succeeded.
    bool Run(const std::vector<ScriptLine>& lines);

    // The command summary printed by --help.
    static const char* CommandSummary();

private:
    struct Condition {
        std::string description;
        std::function<bool()> holds;
        // What holds instead, for the failure report.
        std::function<std::string()> actual;
        bool only_waitable = false;
    };

    void Execute(const std::vector<std::string>& words);
    // Reads a condition from words[first...]; `next` is where it ended.
    Condition ParseCondition(const std::vector<std::string>& words, size_t first, size_t& next);
    void IdleUntil(const std::vector<std::string>& words);
    void Expect(const std::vector<std::string>& words, size_t first);
    void PrintDevices(const std::vector<std::string>& fields);
    void PrintChanges();

    HeadlessSession& session_;
    RunnerOptions options_;
};

}  // namespace RGSyncHeadless
