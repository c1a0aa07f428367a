// The program rigbinder-headless-host: its command line, and how it ends.

#include <fstream>

#include "e2e/e2e_fixture.h"
#include "headless_host/program_options.h"
#include "support/child_process.h"

namespace RGSyncE2E {
namespace {

using RGSyncHeadless::ParseProgramOptions;
using RGSyncHeadless::ProgramOptions;
using RGSyncHeadless::StepError;

// Bounds the wait for a child process to exit, separately from the kWait used for conditions
// inside the host.
constexpr std::chrono::seconds kPatience{120};

// The module and resource defaults are recognizable placeholders, so a test can tell a default
// from a value given on the command line.
ProgramOptions Parse(const std::vector<std::string>& arguments) {
    return ParseProgramOptions(arguments, "default.vlb", "resources");
}

using HeadlessProgramTest = EndToEndTest;

// Bare arguments and --step share one counter, while script lines are labelled with path and line
// and do not advance it. Here "open" is step 1, the script adds three entries, and the menu
// command after it is still step 2.
TEST_F(HeadlessProgramTest, TheCommandLineKeepsScriptsAndStepsInTheirOrder) {
    const std::string script = WorkFile("scenario.txt");
    std::ofstream(script) << "tick\n# a comment\nidle 1s\n";

    // Both spellings of an option are covered: "--tick=20ms" in one argument and "--timeout", "2m"
    // in two.
    const ProgramOptions options = Parse({"--drawing", "rig.json", "open", "--script", script, "--step",
                                          "menu \"Start Sync\"", "--tick=20ms", "--timeout", "2m",
                                          "--settings", "s.json", "--save-drawing", "out.json", "print-log"});

    EXPECT_EQ(options.module_path, "default.vlb");
    EXPECT_EQ(options.resource_root, "resources");
    EXPECT_EQ(options.drawing, "rig.json");
    EXPECT_EQ(options.settings, "s.json");
    EXPECT_EQ(options.save_drawing, "out.json");
    EXPECT_EQ(options.tick, std::chrono::milliseconds(20));
    EXPECT_EQ(options.timeout, std::chrono::minutes(2));
    std::vector<std::string> steps;
    for (const auto& step : options.steps) steps.push_back(step.origin + " " + step.text);
    EXPECT_EQ(steps, (std::vector<std::string>{"step 1 open", script + ":1 tick", script + ":2 # a comment",
                                               script + ":3 idle 1s", "step 2 menu \"Start Sync\"",
                                               "step 3 print-log"}));
    EXPECT_EQ(Parse({"--module", "other.vlb", "--resources", "r"}).module_path, "other.vlb");
    EXPECT_TRUE(Parse({"--help"}).help);
}

// Each case names a piece of text the error must contain. Where only the option name is given, the
// rest of the wording is left open.
TEST_F(HeadlessProgramTest, WrongArgumentsAreRefusedWithTheReason) {
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{"--tick", "soon"}, "--tick: not a duration: soon"},
        {{"--tick", "0s"}, "--tick: not a duration: 0s"},
        {{"--timeout", "-5s"}, "--timeout"},
        {{"--drawing"}, "--drawing"},
        {{"--colour", "red"}, "--colour"},
        {{"--script", "/nonexistent/scenario.txt"}, "The script /nonexistent/scenario.txt cannot be read."},
        {{"--module", ""}, "Give the module with --module."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.at(0));
        try {
            Parse(c.arguments);
            // A non-fatal failure lets the loop go on to the remaining cases. An exception other
            // than StepError is not caught here and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const StepError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// Runs the real program and checks its exit status: 1 when a step fails, 2 when the command line
// is refused.
TEST_F(HeadlessProgramTest, AFailedStepEndsTheProgramWithStatusOneAndTheModuleUnloaded) {
    const std::string drawing = WorkFile("shapes.json");
    // The only object is a rectangle, so the later move finds RECT-1 but cannot treat it as a
    // Lighting Device.
    std::ofstream(drawing) << R"({"format": "rgsync-sim-drawing", "version": 1, "layers": [{"name": "L",
        "objects": [{"kind": "rectangle", "uuid": "RECT-1", "min": [0, 0, 0], "max": [1, 1, 0]}]}]})";

    // "open" is step 1 and succeeds, the move is step 2 and fails, and the echo is step 3. Its
    // missing output shows that the steps after a failure are not run.
    RGSync::ChildProcess program({RGSYNC_HEADLESS_HOST_PROGRAM, "--module", RGSYNC_MODULE_PATH, "--resources",
                                  RGSYNC_RESOURCE_ROOT, "--drawing", drawing, "open", "move RECT-1 x=5",
                                  "echo never"});

    EXPECT_EQ(program.Wait(kPatience), 1) << program.Output();
    EXPECT_NE(program.Output().find("FAIL step 2: RECT-1 is not a Lighting Device."), std::string::npos)
        << program.Output();
    EXPECT_NE(program.Output().find("FAILED a step failed"), std::string::npos) << program.Output();
    EXPECT_EQ(program.Output().find("ECHO never"), std::string::npos);

    RGSync::ChildProcess wrong({RGSYNC_HEADLESS_HOST_PROGRAM, "--tick", "soon"});
    EXPECT_EQ(wrong.Wait(kPatience), 2) << wrong.Output();
    EXPECT_NE(wrong.Output().find("--tick: not a duration: soon"), std::string::npos) << wrong.Output();
}

}  // namespace
}  // namespace RGSyncE2E
