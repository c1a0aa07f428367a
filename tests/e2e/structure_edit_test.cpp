// What users do to a drawing's structure, played by the headless host against
// the built module: moves to other layers, groups, stacking order, a pasted
// copy that shares a UUID, a deletion and its undo.

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "e2e/e2e_fixture.h"
#include "headless_host/script_runner.h"
#include "support/child_process.h"

namespace RGSyncE2E {
namespace {

using RGSyncHeadless::ScriptLine;
using RGSyncHeadless::ScriptRunner;

// Tests structure edits by two routes. The first test writes a script file and runs the headless
// host program on it as a child process, then checks the exit code, the output, the show and the
// saved drawing. The service and the environment variable with the blob have to be ready before
// that child starts. The second test plays lines that must be refused through a ScriptRunner in
// this process, all on one host, and needs no service.
constexpr std::chrono::seconds kPatience{240};
// This device is in a group when the drawing is opened, as ungroup requires; for kDevice1 the same
// command fails.
constexpr const char* kGroupedDevice = "6F1C2A10-0002-4000-8000-000000000001";

using StructureEditTest = EndToEndTest;

TEST_F(StructureEditTest, TheProgramPlaysStructureEditsAndTheShowKeepsEveryFixture) {
    StartService();
    // The script names the variable and the child looks it up in its environment, so the blob
    // itself is not written into the script file.
    ASSERT_EQ(setenv("RGSYNC_E2E_BLOB", Blob().c_str(), 1), 0);
    const std::string script = WorkFile("structure.txt");
    const std::string d1 = kDevice1, d2 = kDevice2, d3 = kDevice3, d4 = kDevice4;
    // The + operators bind tighter than <<, so one joined string is written. The temporary stream
    // closes at the end of the statement, and the file is complete before the program reads it.
    // The paste raises the count from 7 to 8. The quiet wait before the structure edits lets the
    // first sync settle, and the one after the edit gives it time to reach the show before the
    // program ends.
    std::ofstream(script) << "open\n"
                             "answer \"${RGSYNC_E2E_BLOB}\"\n"
                             "menu \"Start Sync\"\n"
                             "idle-until message \"Rigbinder Sync started.\" 60s\n"
                             "idle-until quiet 2s\n"
                             "move-to-layer " + d1 + " \"Mid Truss\"\n"
                             "group " + d2 + " " + d3 + "\n"
                             "bring-to-front " + d4 + "\n"
                             "send-to-back " + d4 + "\n"
                             "ungroup " + kGroupedDevice + "\n"
                             "paste " + d2 + "\n"
                             "expect devices 8\n"
                             "delete " + d3 + "\n"
                             "expect gone " + d3 + "\n"
                             "undo\n"
                             "expect exists " + d3 + "\n"
                             "edit " + d2 + " Purpose=Moved\n"
                             "idle-until quiet 3s 120s\n"
                             "print-devices Purpose\n";
    const std::string saved = WorkFile("after.json");

    RGSync::ChildProcess program({RGSYNC_HEADLESS_HOST_PROGRAM, "--module", RGSYNC_MODULE_PATH, "--resources",
                                  RGSYNC_RESOURCE_ROOT, "--drawing", DrawingPath(), "--tick", "20ms",
                                  "--save-drawing", saved, "--script", script});
    // The limit covers the whole script and exceeds its two longest stated waits, 60s and 120s,
    // together. The checks below need a finished run, so a failure here stops the test.
    ASSERT_EQ(program.Wait(kPatience), 0) << program.Output();
    const std::string& output = program.Output();
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    EXPECT_NE(output.find("OK devices 8"), std::string::npos) << output;
    EXPECT_NE(output.find("OK exists " + d3), std::string::npos) << output;

    // The structure edits changed no field: the show holds the seven devices
    // (the copy shares its UUID with the original), the edit included.
    std::set<std::string> shown;
    // A set, because the drawing now holds eight devices but seven different UUIDs.
    for (const auto& fixture : Show().Fixtures()) shown.insert(fixture.vectorworks_uid);
    EXPECT_EQ(shown.size(), kRigDevices) << output;
    for (const std::string& uuid : {d1, d2, d3, d4, std::string(kGroupedDevice)})
        EXPECT_TRUE(shown.contains(uuid)) << uuid;
    // The edit was made while two devices in the drawing shared this UUID, and it still has to
    // arrive in the show.
    EXPECT_EQ(ShowField(d2, "Purpose"), "Moved");

    // The saved drawing holds the new structure.
    std::ifstream in(saved);
    std::stringstream text;
    text << in.rdbuf();
    // The file is searched as text for the key in its quotes. The group of d2 and d3 was never
    // dissolved, so one must be there.
    EXPECT_NE(text.str().find("\"group\""), std::string::npos);
}

TEST_F(StructureEditTest, AStructureEditFailsLikeAnEdit) {
    std::ostringstream out;
    StartHost(out);
    VWSim::SimVectorworks& sim = Host().Sim();
    sim.SetObjectUuid(sim.AddRectangle(sim.FindLayer("FOH Truss"), {{0, 0, 0}, {1, 1, 0}}), "RECT-1");
    const std::string d1 = kDevice1;
    const struct {
        // A std::string, because many of the lines are put together with d1 at run time.
        std::string line;
        const char* says;
    } cases[] = {
        {"move-to-layer " + d1 + " Nowhere", "FAIL test:1: The drawing has no layer Nowhere."},
        {"move-to-layer " + d1, "FAIL test:1: Usage: move-to-layer UUID LAYER"},
        {"move-to-layer RECT-1 \"Mid Truss\"", "FAIL test:1: RECT-1 is not a Lighting Device."},
        {"group", "FAIL test:1: Usage: group UUID..."},
        {"group " + d1 + " NOPE", "FAIL test:1: The drawing has no Lighting Device NOPE."},
        {"group " + d1 + " " + d1, "FAIL test:1: An object is named twice."},
        {"ungroup " + d1, "is not in a group."},
        {"bring-to-front RECT-1", "FAIL test:1: RECT-1 is not a Lighting Device."},
        {"send-to-back", "FAIL test:1: Usage: send-to-back UUID"},
        {"paste \"\"", "FAIL test:1: The drawing has no Lighting Device \"\"."},
        {"delete RECT-1", "FAIL test:1: RECT-1 is not a Lighting Device."},
        {"undo", "FAIL test:1: There is no deletion to undo."},
        {"undo now", "FAIL test:1: Usage: undo"},
    };
    // The cases share one host, and their order matters little because each is refused. The undo
    // case relies on that: had an earlier line deleted a device, there would be something to undo.
    for (const auto& c : cases) {
        out.str("");
        ScriptRunner runner(Host(), {.default_drawing = DrawingPath(), .variables = [](const std::string&) {
                                         return std::optional<std::string>{};
                                     }});
        // The labels are written by hand here; the second line must not run after the first has
        // failed.
        EXPECT_FALSE(runner.Run({{c.line, "test:1"}, {"echo after", "test:2"}})) << c.line;
        EXPECT_NE(out.str().find(c.says), std::string::npos) << c.line << "\n" << out.str();
        EXPECT_EQ(out.str().find("ECHO after"), std::string::npos) << c.line;
    }
    // No refused paste, delete or group has changed the number of devices.
    EXPECT_EQ(sim.LightingDevices().size(), kRigDevices);
}

}  // namespace
}  // namespace RGSyncE2E
