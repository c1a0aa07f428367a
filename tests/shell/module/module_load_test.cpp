// The built module Rigbinder-Sync.vlb as a host program sees it: its dynamic
// symbols are exactly the three entry points, and a host can load it, let it
// register its extensions, create, use and release them, and unload it.

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf_dynamic_symbols.h"
#include "sdk/extension_bases.h"
#include "sdk/module_protocol.h"
#include "sdk/update_support.h"
#include "shell/shell_doubles.h"
#include "sim/sim_vectorworks.h"

namespace {

using ShellModuleTest::DynamicSymbol;
using ShellModuleTest::ExportedNames;
using ShellModuleTest::ReadDynamicSymbols;
using ShellTest::RecordingContext;
using ShellTest::RecordingHostCallback;
using VWSdk::IVWUnknown;
using VWSdk::ParseGuid;

// Loads the built module as a host would, through dlopen and dlsym, so the fixture tests reach
// only what the library exports. The first test reads the symbol table from the file without
// loading it, and the second checks that reader's filter on a handmade list. The fixture resolves
// the three entry functions and the tests drive them by action code: register, create, use,
// release, then deinit. Extension pointers travel through a slot that create fills and release
// sets to null, while the recording callback keeps what the module registered.
constexpr const char* kModulePath = RGSYNC_MODULE_PATH;

TEST(ModuleExportsTest, ExactlyTheThreeEntryPointsAreExported) {
    const auto symbols = ReadDynamicSymbols(kModulePath);
    // Fatal on purpose: the lines below dereference the optional, which is undefined when the file
    // could not be read.
    ASSERT_TRUE(symbols.has_value()) << kModulePath;
    // The vectors are compared element by element, so one extra export fails just as a missing one
    // does, and the names stand in the alphabetical order ExportedNames returns.
    EXPECT_EQ(ExportedNames(*symbols),
              (std::vector<std::string>{"plugin_module_deinit", "plugin_module_main", "plugin_module_ver"}));
    for (const DynamicSymbol& symbol : *symbols) {
        // rfind with start position 0 can match only at the beginning, which makes it a prefix
        // test. Imports are skipped because their type and binding describe another library's
        // symbol.
        if (!symbol.defined || symbol.name.rfind("plugin_module_", 0) != 0) continue;
        EXPECT_EQ(symbol.type, STT_FUNC) << symbol.name;
        EXPECT_EQ(symbol.binding, STB_GLOBAL) << symbol.name;
    }
    // The module imports what it uses (the C++ runtime, libcurl) instead of
    // exporting copies of it.
    bool imports_something = false;
    for (const DynamicSymbol& symbol : *symbols) imports_something = imports_something || !symbol.defined;
    EXPECT_TRUE(imports_something);
}

TEST(ModuleExportsTest, TheReaderCountsWhatALoaderCanBindTo) {
    // Nine entries go in and four come out. Weak, unique and protected symbols count as exports;
    // the import, the local, the hidden one and the two toolchain names drop out.
    const std::vector<DynamicSymbol> symbols = {
        {"ours", STB_GLOBAL, STT_FUNC, STV_DEFAULT, true},
        {"weak_ours", STB_WEAK, STT_OBJECT, STV_DEFAULT, true},
        {"unique_template_static", STB_GNU_UNIQUE, STT_OBJECT, STV_DEFAULT, true},
        {"protected_ours", STB_GLOBAL, STT_FUNC, STV_PROTECTED, true},
        {"imported", STB_GLOBAL, STT_FUNC, STV_DEFAULT, false},
        {"local", STB_LOCAL, STT_FUNC, STV_DEFAULT, true},
        {"hidden", STB_GLOBAL, STT_FUNC, STV_HIDDEN, true},
        {"_init", STB_GLOBAL, STT_FUNC, STV_DEFAULT, true},
        {"__bss_start", STB_GLOBAL, STT_NOTYPE, STV_DEFAULT, true},
    };
    // weak_ours is second in the input but last here, which pins the sorting as well as the
    // filter.
    EXPECT_EQ(ExportedNames(symbols),
              (std::vector<std::string>{"ours", "protected_ours", "unique_template_static", "weak_ours"}));
}

class LoadedModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every undefined symbol at once, so a missing import fails here with a
        // dlerror text instead of at some later call. RTLD_LOCAL keeps the module's symbols from
        // satisfying libraries loaded afterwards.
        handle_ = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        main_ = reinterpret_cast<VWSdk::PluginModuleMainFunction>(dlsym(handle_, VWSdk::kPluginModuleMainName));
        ver_ = reinterpret_cast<VWSdk::PluginModuleVerFunction>(dlsym(handle_, VWSdk::kPluginModuleVerName));
        deinit_ =
            reinterpret_cast<VWSdk::PluginModuleDeinitFunction>(dlsym(handle_, VWSdk::kPluginModuleDeinitName));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may call
        // these three pointers without checking them.
        ASSERT_NE(main_, nullptr);
        ASSERT_NE(ver_, nullptr);
        ASSERT_NE(deinit_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when dlopen may have returned null.
        if (handle_ != nullptr) {
            EXPECT_EQ(dlclose(handle_), 0);
        }
    }

    // A failed creation is only recorded here and the slot is returned as it stands, so callers
    // must check for null before using the pointer.
    IVWUnknown* Create(const VWSdk::Guid& id) {
        IVWUnknown* slot = nullptr;
        EXPECT_EQ(main_(VWSdk::kCreateExtension, &module_info_, id, &slot, &callback_), 0);
        return slot;
    }
    // The slot is taken by reference so that the module's null reaches the caller's own variable.
    // The answer is returned unchecked because it differs by class: 12 for a menu command, 0 for
    // the update support.
    int32_t Release(const VWSdk::Guid& id, IVWUnknown*& slot) {
        return main_(VWSdk::kReleaseExtension, &module_info_, id, &slot, &callback_);
    }

    void* handle_ = nullptr;
    VWSdk::PluginModuleMainFunction main_ = nullptr;
    VWSdk::PluginModuleVerFunction ver_ = nullptr;
    VWSdk::PluginModuleDeinitFunction deinit_ = nullptr;
    // Only the address is used, as the opaque module info; the value is never read here.
    int module_info_ = 0;
    // Has no host behind it, so HostServices() returns null. The test that needs a working host
    // builds its own callback over the simulator.
    RecordingHostCallback callback_{nullptr, RGSYNC_RESOURCE_ROOT};
};

TEST_F(LoadedModuleTest, InternalSymbolsCannotBeBound) {
    // Functions the module does contain (as local symbols).
    for (const char* name : {"_ZN6RGSync17GetSyncControllerEv", "_ZN5VWSdk11CurrentHostEv",
                             "_ZN12RGSyncVW202622RegisterSyncExtensionsEPN5VWSdk13IHostCallbackEPv"}) {
        // dlsym takes the linker's name, hence the mangled spellings. It searches the module and
        // its dependencies, so null means that none of them offers the function.
        EXPECT_EQ(dlsym(handle_, name), nullptr) << name;
    }
}

TEST_F(LoadedModuleTest, AHostRegistersCreatesUsesAndReleasesTheExtensions) {
    EXPECT_EQ(ver_(), 3200);
    ASSERT_EQ(main_(VWSdk::kRegisterExtensions, &module_info_, VWSdk::Guid{}, nullptr, &callback_), 0);
    // Fatal because the checks below index entries 0 to 4 without looking at the size again.
    ASSERT_EQ(callback_.registrations.size(), 5U);

    struct Command {
        const char* id;
        const char* name;
        const char* title;
    };
    const Command commands[] = {
        {"7DB454E7-D801-4F2F-B5DD-C9298A84C6BA", "CExtStartSyncCommand", "Start Sync"},
        {"3D2ED583-DFDF-437B-884E-363257A65D84", "CExtStopSyncCommand", "Stop Sync"},
        {"D6E2D903-88A8-4E7E-9A8D-FC0B118B0CEA", "CExtResetSyncConfigurationCommand", "Reset Sync Configuration"},
        {"8C6AF73D-918C-4DC6-916D-7C9DA68C51A2", "CExtViewSyncLogCommand", "View Sync Log"},
    };
    for (size_t i = 0; i < std::size(commands); ++i) {
        const VWSdk::Guid id = ParseGuid(commands[i].id);
        SCOPED_TRACE(commands[i].name);
        EXPECT_EQ(callback_.registrations[i].class_id, id);
        EXPECT_EQ(callback_.registrations[i].kind, VWSdk::kMenuCommandExtensionKind);

        // The host knows the interface from the kind it registered.
        IVWUnknown* slot = Create(id);
        ASSERT_NE(slot, nullptr);
        // A static_cast checks nothing at run time; it is right only because this class was
        // registered under the menu command kind.
        auto* command = static_cast<VWSdk::IMenuCommandExtension*>(slot);
        // Run-time type checks also work across the module boundary (the
        // adapter relies on them for the host's components).
        EXPECT_EQ(dynamic_cast<VWSdk::IMenuCommandExtension*>(slot), command);
        EXPECT_EQ(command->GetUniversalName(), commands[i].name);
        EXPECT_EQ(command->GetTitle(), commands[i].title);
        VWSdk::IMenuEventSink* sink = command->CreateEventSink(command);
        ASSERT_NE(sink, nullptr);
        EXPECT_TRUE(sink->IsEnabled());
        // The sink comes with one reference owned by the caller, so this release is the last and
        // the count reaches 0.
        EXPECT_EQ(sink->Release(), 0U);

        // For a command 12 is the normal answer, so the null slot is what shows that the release
        // took place.
        EXPECT_EQ(Release(id, slot), 12);
        EXPECT_EQ(slot, nullptr);
    }

    const VWSdk::Guid update_id = ParseGuid("07BD0029-508C-4C92-A398-69AF24D5EA79");
    EXPECT_EQ(callback_.registrations[4].kind, VWSdk::kObjUpdateSupportExtensionKind);
    EXPECT_EQ(callback_.registrations[4].class_id, update_id);
    IVWUnknown* slot = Create(update_id);
    ASSERT_NE(slot, nullptr);
    auto* update_support = static_cast<VWSdk::IObjUpdateSupport*>(slot);
    RecordingContext context;
    // Init answers by calling AcceptNotification on the context once for each code it wants, and
    // the context lists them.
    update_support->Init(&context);
    EXPECT_EQ(context.accepted.size(), 16U);
    EXPECT_EQ(Release(update_id, slot), 0);
    EXPECT_EQ(slot, nullptr);

    deinit_();
}

// The module wires its menu commands to the sync controller over the
// Vectorworks adapter, which reaches the host named by the host callback.
TEST_F(LoadedModuleTest, MenuChoicesReachTheHostThroughTheControllerAndTheAdapter) {
    VWSim::SimVectorworks sim;
    RecordingHostCallback callback(&sim, RGSYNC_RESOURCE_ROOT);
    // Plays one menu choice from creation to release. An ASSERT inside leaves only this lambda, so
    // the test goes on afterwards and its own checks must catch the missing effect.
    auto choose = [&](const char* id_text) {
        const VWSdk::Guid id = ParseGuid(id_text);
        IVWUnknown* slot = nullptr;
        ASSERT_EQ(main_(VWSdk::kCreateExtension, nullptr, id, &slot, &callback), 0);
        auto* command = static_cast<VWSdk::IMenuCommandExtension*>(slot);
        VWSdk::IMenuEventSink* sink = command->CreateEventSink(command);
        ASSERT_NE(sink, nullptr);
        sink->DoInterface();
        sink->Release();
        main_(VWSdk::kReleaseExtension, nullptr, id, &slot, &callback);
        EXPECT_EQ(slot, nullptr);
    };

    // Start Sync on a drawing without settings: the user cancels the prompt.
    sim.ScriptDialogAnswer(VWSim::DialogAnswer::Cancel());
    choose("7DB454E7-D801-4F2F-B5DD-C9298A84C6BA");
    ASSERT_EQ(sim.Dialogs().size(), 1U);
    EXPECT_EQ(sim.Dialogs()[0].title, "Rigbinder API Key");
    EXPECT_EQ(sim.MessageBar(), "Rigbinder Sync: Setup is incomplete.");

    // View Sync Log shows that message in the log dialog.
    sim.ScriptDialogAnswer(VWSim::DialogAnswer::Ok());
    choose("8C6AF73D-918C-4DC6-916D-7C9DA68C51A2");
    // Dialogs() keeps the earlier prompt too, so the log dialog is the second entry, at index 1.
    ASSERT_EQ(sim.Dialogs().size(), 2U);
    bool logged = false;
    for (const auto& item : sim.Dialogs()[1].items) {
        // A substring search, so the log may put other text around the message.
        logged = logged || item.text.find("Rigbinder Sync: Setup is incomplete.") != std::string::npos;
    }
    EXPECT_TRUE(logged);

    // The module holds on to the callback from its latest call. Deinit must therefore run here,
    // while the callback and the simulator, both locals of this test, still exist.
    deinit_();
}

}  // namespace
