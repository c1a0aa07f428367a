// The shell's target in production: the real SyncController, reached through
// GetSyncController() (the process-wide one) or given directly, over the
// in-memory FakeHost. No sync service is involved: the commands used here
// end before a run would start.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/module_entry.h"
#include "sdk/update_support.h"
#include "shell/module/plugin_module.h"
#include "shell/menu_commands.h"
#include "shell/sync_target.h"
#include "shell/sync_update_support.h"
#include "shell_doubles.h"
#include "support/fake_host.h"
#include "sync/controller_access.h"
#include "sync/sync_controller.h"

namespace {

using RGSync::FakeHost;
using RGSync::SyncController;

std::vector<std::string> MessageTexts(const FakeHost& host) {
    std::vector<std::string> texts;
    for (const auto& message : host.status_messages) texts.push_back(message.text);
    return texts;
}

TEST(ControllerSyncTargetTest, ForwardsCommandsAndTheLogToTheController) {
    FakeHost host;
    std::vector<std::string> disconnects;
    RGSync::SyncControllerOptions options;
    options.disconnect = [&disconnects](const RGSync::DocumentSyncConfig&, const std::string& reason) {
        disconnects.push_back(reason);
    };
    options.run_steps = [](RGSync::SyncRunResult&) { ADD_FAILURE() << "no run is expected"; };
    SyncController controller(host, std::move(options));
    RGSyncVW2026::ControllerSyncTarget target(controller);

    target.ShowSyncLog();
    EXPECT_EQ(host.sync_log_shows, 1);
    EXPECT_TRUE(host.status_messages.empty());

    host.prompt_answer.reset();  // the user cancels the connection prompt
    target.StartSync();
    target.StopSync();
    target.ResetSync();
    EXPECT_EQ(MessageTexts(host), (std::vector<std::string>{"Rigbinder Sync: Setup is incomplete.",
                                                            "Rigbinder Sync stopped.",
                                                            "Rigbinder Sync settings reset."}));
    EXPECT_EQ(host.prompts.size(), 1U);
    EXPECT_TRUE(disconnects.empty()) << "nothing was connected";

    const int expire_calls = host.expire_calls;
    target.OnIdle();
    EXPECT_GT(host.expire_calls, expire_calls);
}

// The process-wide path: the first notification creates the controller over
// the installed host provider, whatever its code; later ones reuse it.
FakeHost& ProcessHost() {
    static FakeHost host;
    return host;
}
int g_provider_calls = 0;
RGSync::IVWHost& CountingProvider() {
    ++g_provider_calls;
    return ProcessHost();
}

TEST(ProcessWideControllerTest, FirstNotificationCreatesItAndViewSyncLogShowsTheLog) {
    RGSync::InstallSyncHostProvider(&CountingProvider);
    RGSyncVW2026::ReopenSyncTarget();  // as when the host enters the module
    ShellTest::RecordingHostCallback callback;
    RGSyncVW2026::CSyncUpdateSupport update_support(&callback);

    ShellTest::RecordingContext unknown_code(0x7A7A7A7A, 0);
    update_support.HandleNotification(&unknown_code);
    EXPECT_EQ(g_provider_calls, 1);
    EXPECT_TRUE(ProcessHost().status_messages.empty());

    // View Sync Log before any sync has run shows the (empty) log.
    Extensions::CExtViewSyncLogCommand command(&callback);
    VWSdk::IMenuEventSink* sink = command.CreateEventSink(&command);
    ASSERT_NE(sink, nullptr);
    sink->DoInterface();
    sink->Release();
    EXPECT_EQ(ProcessHost().sync_log_shows, 1);
    EXPECT_EQ(g_provider_calls, 1) << "the controller is created once";
    EXPECT_EQ(&RGSync::GetSyncController().Host(), &ProcessHost());

    // Unloading the module destroys the controller, threads joined; a later
    // command reaches a new one over the same host, never the old one.
    RGSync::ShutdownSyncController();
    RGSync::ShutdownSyncController();  // twice is harmless
    auto& target = dynamic_cast<RGSyncVW2026::ControllerSyncTarget&>(RGSyncVW2026::ObtainSyncTarget());
    EXPECT_EQ(&target.Controller(), &RGSync::GetSyncController());
    target.ShowSyncLog();
    EXPECT_EQ(ProcessHost().sync_log_shows, 2);
    EXPECT_EQ(g_provider_calls, 1);
}

// Whatever the host still sends after the module's deinit starts no engine
// again (on Windows, the library's unloading would have to stop it under the
// loader lock), until the host enters the module again.
TEST(ProcessWideControllerTest, AfterDeinitNoCommandOrNotificationStartsTheEngine) {
    RGSync::InstallSyncHostProvider(&CountingProvider);
    RGSyncVW2026::ReopenSyncTarget();
    ASSERT_NE(dynamic_cast<RGSyncVW2026::ControllerSyncTarget*>(&RGSyncVW2026::ObtainSyncTarget()), nullptr);
    plugin_module_deinit();

    FakeHost& host = ProcessHost();
    const size_t prompts = host.prompts.size();
    const size_t messages = host.status_messages.size();
    const int log_shows = host.sync_log_shows;
    ShellTest::RecordingHostCallback callback;
    RGSyncVW2026::CSyncUpdateSupport update_support(&callback);
    for (const VWSdk::NotificationCode code :
         {VWSdk::MakeNotificationCode("dcop"), VWSdk::MakeNotificationCode("DOCC"),
          VWSdk::MakeNotificationCode("Edit"), VWSdk::MakeNotificationCode("AppA")}) {
        ShellTest::RecordingContext context(code, 0);
        update_support.HandleNotification(&context);
    }
    Extensions::CExtStartSyncCommand start(&callback);
    Extensions::CExtViewSyncLogCommand view(&callback);
    for (VWSdk::IMenuEventSink* sink : {start.CreateEventSink(&start), view.CreateEventSink(&view)}) {
        ASSERT_NE(sink, nullptr);
        sink->DoInterface();
        sink->Release();
    }
    EXPECT_EQ(host.prompts.size(), prompts) << "Start Sync reached an engine";
    EXPECT_EQ(host.status_messages.size(), messages);
    EXPECT_EQ(host.sync_log_shows, log_shows);
    EXPECT_EQ(dynamic_cast<RGSyncVW2026::ControllerSyncTarget*>(&RGSyncVW2026::ObtainSyncTarget()), nullptr);

    RGSyncVW2026::ReopenSyncTarget();
    EXPECT_NE(dynamic_cast<RGSyncVW2026::ControllerSyncTarget*>(&RGSyncVW2026::ObtainSyncTarget()), nullptr);
    RGSync::ShutdownSyncController();
}

}  // namespace
