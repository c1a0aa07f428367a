// The four menu commands: what they tell the host about their menu items,
// the texts in the plug-in's string tables, and what their event sinks call.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "sdk/module_entry.h"
#include "shell/extension_registry.h"
#include "shell/menu_commands.h"
#include "shell_doubles.h"

namespace {

using ShellTest::RecordingHostCallback;
using ShellTest::RecordingSyncTarget;

struct CommandCase {
    std::string class_name;
    std::string title;
    std::string call;  // what choosing the item calls
};

// Deletes commands the way the module entry does (through their own class).
template <class Command>
using CommandPtr = std::unique_ptr<Command>;

struct SinkReleaser {
    void operator()(VWSdk::IMenuEventSink* sink) const { sink->Release(); }
};
using SinkPtr = std::unique_ptr<VWSdk::IMenuEventSink, SinkReleaser>;

class MenuCommandsTest : public ::testing::Test {
protected:
    MenuCommandsTest() {
        VWSdk::ModuleDescription module;
        module.resource_folder = RGSyncVW2026::kPluginResourceName;
        VWSdk::RunModuleEntryStep(module, &callback_);
    }
    ~MenuCommandsTest() override { VWSdk::ReleaseCachedHostInterfaces(); }

    // Everything one command is checked for.
    template <class Command>
    void Check(const CommandCase& expected) {
        SCOPED_TRACE(expected.class_name);
        CommandPtr<Command> command(new Command(&callback_));
        VWSdk::IMenuCommandExtension& item = *command;

        EXPECT_EQ(item.GetUniversalName(), expected.class_name);
        EXPECT_EQ(item.GetUniversalName(), expected.class_name) << "asking twice gives the same name";
        EXPECT_EQ(item.GetVersion(), 1);

        EXPECT_EQ(item.GetEnablingRequirements(), 0);
        EXPECT_EQ(item.GetDisablingConditions(), 0);
        EXPECT_EQ(item.GetVersionCreated(), 26);
        EXPECT_EQ(item.GetVersionModified(), 0);
        EXPECT_EQ(item.GetVersionRetired(), 0);
        EXPECT_EQ(item.GetHelpIdOverride(), "");
        EXPECT_EQ(item.GetMenuChunkCount(), 0U);
        EXPECT_EQ(std::string(Command::kMenuDefinition.title.set), expected.class_name);

        // The texts come from resources/Rigbinder-Sync/Strings/<class>.vwstrings.
        EXPECT_EQ(item.GetTitle(), expected.title);
        EXPECT_EQ(item.GetCategory(), "Rigbinder Sync");
        EXPECT_FALSE(item.GetHelpText().empty());

        // Choosing the item: the sink forwards to the controller, with no
        // document check and no enabling logic of its own.
        RecordingSyncTarget target;
        const RGSyncVW2026::ScopedSyncTargetOverride use(target);
        SinkPtr sink(item.CreateEventSink(command.get()));
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(sink->GetParent(), command.get());
        EXPECT_TRUE(sink->IsEnabled());
        EXPECT_FALSE(sink->IsChecked());
        sink->DoInterface();
        EXPECT_EQ(target.calls, std::vector<std::string>{expected.call});

        // An exception on the way to the controller stays in the plug-in.
        target.on_call = [] { throw std::runtime_error("controller failed"); };
        EXPECT_NO_THROW(sink->DoInterface());
        target.on_call = [] { throw 42; };
        EXPECT_NO_THROW(sink->DoInterface());
    }

    RecordingHostCallback callback_{nullptr, RGSYNC_RESOURCE_ROOT};
};

TEST_F(MenuCommandsTest, EachCommandDescribesItsItemAndForwardsTheChoice) {
    Check<Extensions::CExtStartSyncCommand>({"CExtStartSyncCommand", "Start Sync", "StartSync"});
    Check<Extensions::CExtStopSyncCommand>({"CExtStopSyncCommand", "Stop Sync", "StopSync"});
    Check<Extensions::CExtResetSyncConfigurationCommand>(
        {"CExtResetSyncConfigurationCommand", "Reset Sync Configuration", "ResetSync"});
    Check<Extensions::CExtViewSyncLogCommand>({"CExtViewSyncLogCommand", "View Sync Log", "ShowSyncLog"});
}

TEST_F(MenuCommandsTest, TextsAreEmptyWithoutResources) {
    RecordingHostCallback no_resources;
    CommandPtr<Extensions::CExtStartSyncCommand> command(new Extensions::CExtStartSyncCommand(&no_resources));
    EXPECT_EQ(command->GetTitle(), "");
    EXPECT_EQ(command->GetUniversalName(), "CExtStartSyncCommand");

    CommandPtr<Extensions::CExtStopSyncCommand> without_callback(new Extensions::CExtStopSyncCommand(nullptr));
    EXPECT_EQ(without_callback->GetHelpText(), "");
}

TEST_F(MenuCommandsTest, SinkReferencesAreCountedAndTheLastReleaseDeletesIt) {
    CommandPtr<Extensions::CExtViewSyncLogCommand> command(new Extensions::CExtViewSyncLogCommand(&callback_));
    VWSdk::IMenuEventSink* sink = command->CreateEventSink(nullptr);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->AddRef(), 2U);
    EXPECT_EQ(sink->Release(), 1U);
    EXPECT_EQ(sink->Release(), 0U);  // deleted here; AddressSanitizer reports a leak otherwise
}

}  // namespace
