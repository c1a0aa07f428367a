// The sync log's account of what sync did: the show's changes applied to the
// drawing, and the drawing's edits sent to the show, as View Sync Log shows it.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace RGSyncE2E {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> EntriesWith(const std::vector<std::string>& log, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : log)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST_F(EndToEndTest, TheSyncLogSaysWhatTheShowsChangesDidAndWhatTheDrawingSent) {
    StartService();
    StartHost();
    const std::string blob = Blob();
    ASSERT_TRUE(StartSyncAndWaitForFirstSync(blob));
    // Without idle ticks no run starts: the apply wait in flight ends by
    // itself, and the next run pulls the four changes together.
    std::this_thread::sleep_for(7s);

    // The demo's changes: three fixtures changed, one added.
    auto& show = Show();
    const auto queued = {
        show.QueueUpdate(kDevice1, {{"channel", "201"}, {"Unit Number", "11"}}),
        show.QueueUpdate(kDevice3, {{"color", "R80"}, {"purpose", "Wash"}}),
        show.QueueUpdate(kDevice2, {{"x", "-150"}, {"y", "-700"}}),
        show.QueueCreate("Profile 26", {{"channel", "120"}, {"Unit Number", "9"}, {"purpose", "Special"},
                                        {"x", "300"}, {"y", "-600"}, {"z", "550"}, {"rotation", "90"}}),
    };
    for (const auto& change : queued) ASSERT_TRUE(change.instruction.has_value()) << change.error;
    ASSERT_TRUE(WaitFor([&] { return show.AllInstructionsAcknowledged() && !Host().AcknowledgementPending(); },
                        "every instruction acknowledged"));

    // The applied devices now differ from what the drawing last reported;
    // only the user's edit is a sent edit.
    Host().Edit(kDevice4, {{"Purpose", "Side"}});
    ASSERT_TRUE(WaitFor([&] { return ShowField(kDevice4, "Purpose") == "Side"; }, "the edit in the show"));
    // The show has the edit before the plug-in has processed its run.
    std::vector<std::string> log;
    ASSERT_TRUE(WaitFor(
        [&] {
            log = Host().ShowSyncLog();
            return !EntriesWith(log, "  Sent ").empty();
        },
        "the sent edit in the sync log"))
        << Joined(log);

    const auto applied = EntriesWith(log, "  Applied ");
    ASSERT_EQ(applied.size(), 1u) << Joined(log);
    EXPECT_TRUE(applied[0].ends_with(
        "  Applied 4 changes from Rigbinder: Unit 11 (Channel, Unit Number), Unit 3 (Color, Purpose), "
        "Unit 2 moved, 1 Lighting Device created (Unit 9)."))
        << Joined(log);
    const auto sent = EntriesWith(log, "  Sent ");
    ASSERT_EQ(sent.size(), 1u) << Joined(log);
    EXPECT_TRUE(sent[0].ends_with("  Sent 1 changed Lighting Device to Rigbinder: Unit 4.")) << Joined(log);
    // The account is not shown in the message bar.
    for (const std::string& message : Host().Messages()) {
        EXPECT_EQ(message.find("Applied "), std::string::npos) << message;
        EXPECT_EQ(message.find("Sent "), std::string::npos) << message;
    }
    EXPECT_EQ(Joined(log).find(blob), std::string::npos);
    EXPECT_EQ(Joined(log).find("RGCFG1:"), std::string::npos);
}

}  // namespace
}  // namespace RGSyncE2E
