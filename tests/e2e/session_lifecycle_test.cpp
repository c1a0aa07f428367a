// The user's commands around a sync session: Stop Sync and Reset Sync
// Configuration close the service session, and a copied drawing is
// recognised and reconnected.

#include <filesystem>
#include <set>

#include "e2e/e2e_fixture.h"

namespace RGSyncE2E {
namespace {

// The value after " name=" in a line of the service's account, up to the
// next blank.
std::string WordAfter(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

TEST_F(EndToEndTest, StopSyncAndResetSyncConfigurationCloseTheSession) {
    StartService();
    StartHost();
    ASSERT_TRUE(StartSyncAndWaitForFirstSync(Blob()));

    Host().ChooseMenu("Stop Sync");
    ASSERT_TRUE(WaitForMessage("Rigbinder Sync stopped."));
    ASSERT_TRUE(
        WaitFor([&] { return !ServiceLines("RECV disconnect").empty(); }, "the disconnect of Stop Sync"));
    EXPECT_EQ(WordAfter(ServiceLines("RECV disconnect").back(), "reason"), "stopped");

    // Start Sync again: the connection is kept, so nobody is asked.
    const size_t dialogs = Host().Sim().Dialogs().size();
    const int64_t handshakes = Show().Counters().handshakes;
    Host().ChooseMenu("Start Sync");
    ASSERT_TRUE(WaitForMessage("Rigbinder Sync started."));
    EXPECT_EQ(Host().Sim().Dialogs().size(), dialogs);
    ASSERT_TRUE(WaitFor([&] { return Show().Counters().handshakes > handshakes; }, "a new session"));

    Host().ChooseMenu("Reset Sync Configuration");
    ASSERT_TRUE(WaitForMessage("Rigbinder Sync settings reset."));
    ASSERT_TRUE(
        WaitFor([&] { return ServiceLines("RECV disconnect").size() == 2; }, "the disconnect of the reset"));
    EXPECT_EQ(WordAfter(ServiceLines("RECV disconnect").back(), "reason"), "reset");

    // The connection is forgotten: Start Sync asks again; cancelled, nothing
    // starts.
    Host().QueueAnswer(VWSim::DialogAnswer::Cancel());
    Host().ChooseMenu("Start Sync");
    ASSERT_EQ(Host().Sim().Dialogs().size(), dialogs + 1);
    EXPECT_EQ(Host().Sim().Dialogs().back().title, "Rigbinder API Key");
    EXPECT_TRUE(Host().ConsumeMessage("Rigbinder Sync: Setup is incomplete."));
}

TEST_F(EndToEndTest, ACopiedDrawingIsRecognisedAndReconnectedOnStartSync) {
    StartService();
    StartHost();
    ASSERT_TRUE(StartSyncAndWaitForFirstSync(Blob()));
    Host().Save();
    Host().Close();
    ASSERT_TRUE(WaitFor([&] { return !ServiceLines("RECV disconnect").empty(); }, "the disconnect on close"));
    EXPECT_EQ(WordAfter(ServiceLines("RECV disconnect").back(), "reason"), "document_close");

    // The file is copied elsewhere and opened: the connection comes from the
    // drawing itself, and the copy does not sync by itself.
    const std::string copy = WorkFile("rig-copy.json");
    std::filesystem::copy_file(DrawingPath(), copy);
    const int64_t handshakes = Show().Counters().handshakes;
    Host().Open(copy);
    Host().Idle(std::chrono::milliseconds(500));
    EXPECT_EQ(Show().Counters().handshakes, handshakes);

    // Start Sync needs no answer: it says the copy was recognised and
    // reconnects it as a document of its own.
    const size_t dialogs = Host().Sim().Dialogs().size();
    Host().ChooseMenu("Start Sync");
    EXPECT_EQ(Host().Sim().Dialogs().size(), dialogs);
    EXPECT_TRUE(
        Host().ConsumeMessage("Rigbinder Sync: Copied document detected. Start Sync to reconnect it."));
    ASSERT_TRUE(WaitForMessage("Rigbinder Sync started."));
    ASSERT_TRUE(WaitFor([&] { return Show().Counters().full_observations >= 2; }, "the copy's baseline"));

    // The copy keeps the drawing's document id, starts over with a full
    // report, and nothing is duplicated in the show.
    std::set<std::string> documents;
    for (const std::string& line : ServiceLines("RECV handshake"))
        documents.insert(WordAfter(line, "document"));
    EXPECT_EQ(documents.size(), 1U);
    EXPECT_EQ(Show().Fixtures().size(), kRigDevices);

    // Reconnected, the copy is a known document: opened again, it syncs by
    // itself.
    Host().Save();
    Host().Close();
    const int64_t before_reopen = Show().Counters().handshakes;
    Host().Open(copy);
    ASSERT_TRUE(
        WaitFor([&] { return Show().Counters().handshakes > before_reopen; }, "the reopened copy to sync"));
    EXPECT_FALSE(Host().ConsumeMessage("Copied document detected"));
}

}  // namespace
}  // namespace RGSyncE2E
