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

std::vector<ScriptLine> Lines(std::initializer_list<const char*> texts) {
    std::vector<ScriptLine> lines;
    int number = 0;
    for (const char* text : texts) lines.push_back({text, "test:" + std::to_string(++number)});
    return lines;
}

class ScenarioTest : public EndToEndTest {
protected:
    void TearDown() override {
        EndToEndTest::TearDown();
        if (HasFailure()) std::cout << "---- host output\n" << out_.str() << "----\n";
    }
    bool Has(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

    std::ostringstream out_;
};

TEST_F(ScenarioTest, AScenarioSyncsEditsAndReportsWhatThePluginShowed) {
    StartService();
    StartHost(out_);
    const std::string blob = Blob();
    const std::string copy = WorkFile("out.json");
    ScriptRunner runner(Host(), {.default_drawing = DrawingPath(),
                                 .variables = [&](const std::string& name) -> std::optional<std::string> {
                                     if (name == "BLOB") return blob;
                                     if (name == "OUT") return copy;
                                     return std::nullopt;
                                 }});
    ASSERT_TRUE(runner.Run(Lines({
        "# the drawing is open already",
        "answer \"${BLOB}\"",
        "menu \"Start Sync\"",
        "idle-until message \"Rigbinder Sync started.\" 30s",
    })));
    ASSERT_TRUE(
        WaitFor([&] { return Show().Fixtures().size() == kRigDevices && Show().Counters().waits >= 1; },
                "the first sync"));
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
    ASSERT_TRUE(WaitFor([&] { return ShowField(kDevice2, "Unit Number") == "12"; }, "the edit"));

    // Steps are announced, an answer without its text: a blob holds the key.
    EXPECT_TRUE(Has("STEP menu \"Start Sync\"\n"));
    EXPECT_TRUE(Has("STEP answer (the text is not shown)"));
    EXPECT_EQ(out_.str().find(blob), std::string::npos);
    // The prompt, the message bar, the changes and the log are shown.
    EXPECT_TRUE(Has("DIALOG \"Rigbinder API Key\" closed with OK"));
    EXPECT_TRUE(Has("MESSAGE Rigbinder Sync started."));
    EXPECT_TRUE(Has("CHANGED 6F1C2A10-0001-4000-8000-000000000002 Channel: \"102\" -> \"150\""));
    EXPECT_TRUE(
        Has("MOVED 6F1C2A10-0001-4000-8000-000000000003 (100, -800, 550) rotation 90 -> (125, -800, 550) "
            "rotation 45"));
    EXPECT_TRUE(Has("CHANGES 3 since the drawing was opened"));
    EXPECT_TRUE(Has("DIALOG \"Rigbinder Sync Log\" closed with Close"));
    EXPECT_TRUE(Has("] LOG "));
    EXPECT_TRUE(std::filesystem::exists(copy));
}

TEST_F(ScenarioTest, AFailingStepEndsTheScenarioAndSaysWhy) {
    StartHost(out_);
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
    };
    for (const Case& c : cases) {
        out_.str("");
        EXPECT_FALSE(run(c.line)) << c.line;
        EXPECT_TRUE(Has(c.says)) << c.line << "\n" << out_.str();
        EXPECT_FALSE(Has("ECHO after")) << c.line;
    }
}

}  // namespace
}  // namespace RGSyncE2E
