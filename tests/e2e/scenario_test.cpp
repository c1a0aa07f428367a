// The headless host's scenario language, run against the reference service:
// what a user of the tool writes, and what it prints.

#include <filesystem>
#include <sstream>

#include "e2e/e2e_fixture.h"
#include "headless_host/script_runner.h"

namespace RGSyncE2E {
namespace {

using RGSyncHeadless::ScriptLine;
using RGSyncHeadless::ScriptRunner;

// Runs scenario lines on the simulated host and judges them by the text that comes out. Each text
// becomes a ScriptLine labelled test:1, test:2 and so on, a ScriptRunner plays the lines on the
// fixture's Host(), and the tests search the stream they gave to StartHost. That call comes first,
// because the runner needs the host. Just the first test starts the service; the others stay
// within the drawing and the script language. A failed scenario shows as a false result, a FAIL
// line with its label, and no output from the steps after it.
std::vector<ScriptLine> Lines(std::initializer_list<const char*> texts) {
    std::vector<ScriptLine> lines;
    int number = 0;
    for (const char* text : texts) lines.push_back({text, "test:" + std::to_string(++number)});
    return lines;
}

class ScenarioTest : public EndToEndTest {
protected:
    void TearDown() override {
        // The base class goes first, so a failure it raises is seen by HasFailure() and whatever
        // the host prints while closing is included.
        EndToEndTest::TearDown();
        if (HasFailure()) std::cout << "---- host output\n" << out_.str() << "----\n";
    }
    // A plain substring search over the whole output. Expected texts that end in \n also pin the
    // end of the line.
    bool Has(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

    std::ostringstream out_;
};

TEST_F(ScenarioTest, AScenarioSyncsEditsAndReportsWhatThePluginShowed) {
    StartService();
    StartHost(out_);
    // The variable lookup captures blob and copy by reference, so both are declared before the
    // runner and outlive it.
    const std::string blob = Blob();
    const std::string copy = WorkFile("out.json");
    ScriptRunner runner(Host(), {.default_drawing = DrawingPath(),
                                 .variables = [&](const std::string& name) -> std::optional<std::string> {
                                     if (name == "BLOB") return blob;
                                     if (name == "OUT") return copy;
                                     return std::nullopt;
                                 }});
    // The answer is queued before the menu command because the command opens the key prompt, which
    // has to find its answer waiting.
    ASSERT_TRUE(runner.Run(Lines({
        "# the drawing is open already",
        "answer \"${BLOB}\"",
        "menu \"Start Sync\"",
        "idle-until message \"Rigbinder Sync started.\" 30s",
    })));
    // The started message alone does not prove that the devices have arrived. The edits below
    // begin once the show holds all of them.
    ASSERT_TRUE(
        WaitFor([&] { return Show().Fixtures().size() == kRigDevices && Show().Counters().waits >= 1; },
                "the first sync"));
    // The same runner goes on with the same open drawing, so print-changes compares against the
    // state before these edits. The labels start again at test:1.
    ASSERT_TRUE(runner.Run(Lines({
        "edit 6F1C2A10-0001-4000-8000-000000000002 Channel=150 \"Unit Number=12\"",
        "move 6F1C2A10-0001-4000-8000-000000000003 x=125 rotation=45",
        "expect-field 6F1C2A10-0001-4000-8000-000000000002 \"Unit Number\" 12",
        "expect position 6F1C2A10-0001-4000-8000-000000000003 x=125 rotation=45",
        "expect devices 7",
        "print-changes",
        "print-log",
        "save-drawing ${OUT}",
    })));
    // The expectations in the script read the drawing. The edit reaches the show later, so it is
    // waited for.
    ASSERT_TRUE(WaitFor([&] { return ShowField(kDevice2, "Unit Number") == "12"; }, "the edit"));

    // Steps are announced, an answer without its text: a blob holds the key.
    EXPECT_TRUE(Has("STEP menu \"Start Sync\"\n"));
    EXPECT_TRUE(Has("STEP answer (the text is not shown)"));
    // The whole output is searched, not just the step line, so the expanded ${BLOB} may not turn
    // up in a dialog or log line either.
    EXPECT_EQ(out_.str().find(blob), std::string::npos);
    // The prompt, the message bar, the changes and the log are shown.
    EXPECT_TRUE(Has("DIALOG \"Rigbinder API Key\" closed with OK"));
    EXPECT_TRUE(Has("MESSAGE Rigbinder Sync started."));
    EXPECT_TRUE(Has("CHANGED 6F1C2A10-0001-4000-8000-000000000002 Channel: \"102\" -> \"150\""));
    // The move names x and rotation only: x goes from 100 to 125, while y and z keep -800 and 550.
    EXPECT_TRUE(
        Has("MOVED 6F1C2A10-0001-4000-8000-000000000003 (100, -800, 550) rotation 90 -> (125, -800, 550) "
            "rotation 45"));
    // Channel and Unit Number count one each, and the move counts once although it changes both x
    // and rotation: 2 + 1 = 3.
    EXPECT_TRUE(Has("CHANGES 3 since the drawing was opened"));
    EXPECT_TRUE(Has("DIALOG \"Rigbinder Sync Log\" closed with Close"));
    EXPECT_TRUE(Has("] LOG "));
    EXPECT_TRUE(std::filesystem::exists(copy));
}

TEST_F(ScenarioTest, AFailingStepEndsTheScenarioAndSaysWhy) {
    StartHost(out_);
    // An object with a UUID that is not a Lighting Device.
    VWSim::SimVectorworks& sim = Host().Sim();
    // The fixed UUID lets the cases name an object that exists but is no device. For expect exists
    // it counts as absent, since that command looks for Lighting Devices.
    sim.SetObjectUuid(sim.AddRectangle(sim.FindLayer("FOH Truss"), {{0, 0, 0}, {1, 1, 0}}), "RECT-1");
    // Each case gets a fresh runner on the same host. The lookup knows no name, which makes
    // ${BLOB} fail as unset, and the echo shows whether anything ran after the failing line.
    const auto run = [&](const char* line) {
        ScriptRunner runner(Host(), {.default_drawing = DrawingPath(), .variables = [](const std::string&) {
                                         return std::optional<std::string>{};
                                     }});
        return runner.Run(Lines({line, "echo after"}));
    };
    struct Case {
        const char* line;
        const char* says;
    };
    // Each text is a part of the expected message, so some leave out the label or the tail.
    // 18446744073709551616 is one more than a 64-bit unsigned number can hold, and 1e30 is refused
    // for its form.
    const Case cases[] = {
        {"expect-field 6F1C2A10-0001-4000-8000-000000000001 Channel 999",
         "FAIL test:1: Expected field 6F1C2A10-0001-4000-8000-000000000001 Channel 999, but Channel is 101."},
        {"idle-until message \"never shown\" 200ms",
         "FAIL test:1: Timed out after 200ms waiting for message \"never shown\": no message was shown."},
        {"menu \"Sync Everything\"",
         "FAIL test:1: The menu has no item \"Sync Everything\" (it has \"Start Sync\","},
        {"edit 6F1C2A10-0001-4000-8000-000000000001 Colour=R02", "The Lighting Device has no field Colour."},
        {"answer ${BLOB}", "FAIL test:1: The variable BLOB is not set."},
        {"expect quiet 1s", "quiet 1s can only be waited for (idle-until)."},
        {"fly away", "FAIL test:1: Unknown command fly."},
        {"menu \"Start Sync", "FAIL test:1: A quote is not closed."},
        {"move RECT-1 x=5", "FAIL test:1: RECT-1 is not a Lighting Device."},
        {"edit RECT-1 Channel=5", "FAIL test:1: RECT-1 is not a Lighting Device."},
        {"expect exists RECT-1", "FAIL test:1: Expected exists RECT-1, but RECT-1 is not in the drawing."},
        {"notify Udee 1e30", "FAIL test:1: The datum is a whole number from 0 to 18446744073709551615."},
        {"notify Udee 18446744073709551616", "FAIL test:1: The datum is a whole number"},
        {"tick 1e30", "FAIL test:1: The count is a whole number from 1 to 100000."},
        {"expect devices 1e30", "FAIL test:1: The count is a whole number."},
        {"echo \"\\x4\"", "FAIL test:1: \\x takes two hexadecimal digits"},
    };
    for (const Case& c : cases) {
        // Without this an earlier message could satisfy a later case: moving and editing RECT-1
        // print the same FAIL line.
        out_.str("");
        EXPECT_FALSE(run(c.line)) << c.line;
        EXPECT_TRUE(Has(c.says)) << c.line << "\n" << out_.str();
        EXPECT_FALSE(Has("ECHO after")) << c.line;
    }
}

TEST_F(ScenarioTest, AStepThatFailsInAnyOtherWayEndsTheScenarioToo) {
    StartHost(out_);
    // The lookup throws a plain runtime_error, not the script language's own StepError. The runner
    // has to turn that into a failed step too, instead of letting it escape from Run.
    ScriptRunner runner(Host(), {.default_drawing = DrawingPath(),
                                 .variables = [](const std::string&) -> std::optional<std::string> {
                                     throw std::runtime_error("the environment cannot be read");
                                 }});
    EXPECT_FALSE(runner.Run(Lines({"echo before", "echo ${HOME}", "echo after"})));
    EXPECT_TRUE(Has("ECHO before"));
    // The first line has already run, so the label is test:2. The \n shows that the exception's
    // text ends the line.
    EXPECT_TRUE(Has("FAIL test:2: the environment cannot be read\n"));
    EXPECT_FALSE(Has("ECHO after"));
}

TEST_F(ScenarioTest, ControlCharactersInFieldsAreEscapedAndCanBeWritten) {
    StartHost(out_);
    ScriptRunner runner(Host(), {.default_drawing = DrawingPath()});
    ASSERT_TRUE(runner.Run(Lines({
        "edit 6F1C2A10-0001-4000-8000-000000000001 \"Purpose=Front\\nWash\\t1\\x01\"",
        "expect field 6F1C2A10-0001-4000-8000-000000000001 Purpose \"Front\\nWash\\t1\\x01\"",
        "print-devices Purpose",
        "print-changes",
    })));
    EXPECT_EQ(DrawingField(kDevice1, "Purpose"), "Front\nWash\t1\x01");
    EXPECT_TRUE(
        Has("DEVICE 6F1C2A10-0001-4000-8000-000000000001 at (-300, -800, 550) rotation 90 "
            "\"Purpose=Front\\nWash\\t1\\x01\"\n"))
        << out_.str();
    EXPECT_TRUE(
        Has("CHANGED 6F1C2A10-0001-4000-8000-000000000001 Purpose: \"Front\" -> \"Front\\nWash\\t1\\x01\"\n"))
        << out_.str();
    // Every line of the output is one event.
    std::istringstream lines(out_.str());
    // rfind with position 0 tests the start of the line. A raw line feed in Purpose would leave a
    // line that begins with Wash and lacks the [+ prefix.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("[+", 0), 0u) << line;
}

}  // namespace
}  // namespace RGSyncE2E
