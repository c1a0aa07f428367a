// The module entry points: registration, creation and release of the five
// extensions, the module-entry step and its host state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/current_host.h"
#include "sdk/module_entry.h"
#include "shell/menu_commands.h"
#include "shell/module/plugin_module.h"
#include "shell/sync_update_support.h"
#include "shell_doubles.h"

namespace {

using Extensions::CExtResetSyncConfigurationCommand;
using Extensions::CExtStartSyncCommand;
using Extensions::CExtStopSyncCommand;
using Extensions::CExtViewSyncLogCommand;
using RGSyncVW2026::CSyncUpdateSupport;
using ShellTest::RecordingHostCallback;
using ShellTest::UnusedHost;
using VWSdk::Guid;
using VWSdk::IVWUnknown;
using VWSdk::ParseGuid;

// Calls the entry functions directly instead of through a loaded library, so the tests can also
// look behind them, at the concrete extension classes and the current-host state. A call runs the
// entry step, which stores the callback it was given, and then acts on the action code. Create
// fills the slot, and release clears it only when the identifier matches the object. The stored
// callback outlives the call, so each test has to end with deinit. This identifier belongs to none
// of the five extensions.
constexpr Guid kUnknownId = ParseGuid("00000000-0000-0000-0000-000000000001");

class ModuleEntryTest : public ::testing::Test {
protected:
    // A destructor body runs before the members are destroyed, so the module lets go of callback_
    // and host_ while both still exist.
    ~ModuleEntryTest() override { plugin_module_deinit(); }

    int32_t Main(int32_t action, const Guid& id, IVWUnknown** slot) {
        return plugin_module_main(action, &module_info_, id, slot, &callback_);
    }

    int module_info_ = 0;
    UnusedHost host_;
    RecordingHostCallback callback_{&host_};
};

TEST(GuidTest, ParsesFormatsAndComparesBothHalves) {
    // constexpr forces the parsing to happen at compile time, and the lower-case input shows that
    // the case of the digits does not matter. data4 takes the last two groups as eight bytes, B5
    // DD C9 29 8A 84 C6 BA, so index 0 is B5 and index 7 is BA.
    constexpr Guid id = ParseGuid("7db454e7-d801-4f2f-b5dd-c9298a84c6ba");
    EXPECT_EQ(id.data1, 0x7DB454E7U);
    EXPECT_EQ(id.data2, 0xD801U);
    EXPECT_EQ(id.data3, 0x4F2FU);
    EXPECT_EQ(id.data4[0], 0xB5U);
    EXPECT_EQ(id.data4[7], 0xBAU);
    EXPECT_EQ(VWSdk::FormatGuid(id), "7DB454E7-D801-4F2F-B5DD-C9298A84C6BA");

    Guid first_half_differs = id;
    // Flips one bit in each half of the 16 bytes: data3 goes from 4F2F to 4F2E here, and the last
    // byte from BA to BB below. A comparison that looked at one half only would miss one of the
    // two.
    first_half_differs.data3 ^= 1;
    Guid second_half_differs = id;
    second_half_differs.data4[7] ^= 1;
    EXPECT_TRUE(VWSdk::SameGuid(id, ParseGuid("7DB454E7-D801-4F2F-B5DD-C9298A84C6BA")));
    EXPECT_FALSE(VWSdk::SameGuid(id, first_half_differs));
    EXPECT_FALSE(VWSdk::SameGuid(id, second_half_differs));
}

TEST_F(ModuleEntryTest, VersionIsTheProtocolVersionOnEveryCall) {
    EXPECT_EQ(plugin_module_ver(), 3200);
    EXPECT_EQ(plugin_module_ver(), 3200);
}

TEST_F(ModuleEntryTest, RegistersTheFourCommandsThenTheUpdateSupport) {
    // Registration needs neither a known identifier nor a slot, so both are given as useless
    // values.
    EXPECT_EQ(Main(VWSdk::kRegisterExtensions, kUnknownId, nullptr), 0);

    const Guid menu_kind = ParseGuid("74253F0F-AC9A-4411-9BC1-D388D4AD97D0");
    const Guid update_kind = ParseGuid("6340A3C4-F7A7-4A42-9050-E4964F41E6F9");
    // Pairs of kind and class identifier, compared by index, so the order of registration is part
    // of what is checked.
    const std::vector<std::pair<Guid, Guid>> expected = {
        {menu_kind, ParseGuid("7DB454E7-D801-4F2F-B5DD-C9298A84C6BA")},
        {menu_kind, ParseGuid("3D2ED583-DFDF-437B-884E-363257A65D84")},
        {menu_kind, ParseGuid("D6E2D903-88A8-4E7E-9A8D-FC0B118B0CEA")},
        {menu_kind, ParseGuid("8C6AF73D-918C-4DC6-916D-7C9DA68C51A2")},
        {update_kind, ParseGuid("07BD0029-508C-4C92-A398-69AF24D5EA79")},
    };
    ASSERT_EQ(callback_.registrations.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& registration = callback_.registrations[i];
        SCOPED_TRACE(VWSdk::FormatGuid(registration.class_id));
        EXPECT_EQ(registration.kind, expected[i].first);
        EXPECT_EQ(registration.class_id, expected[i].second);
        // The host's module info has to come back as the same pointer.
        EXPECT_EQ(registration.module_info, &module_info_);
        EXPECT_EQ(registration.flags, 1);
    }
}

TEST_F(ModuleEntryTest, RegistrationSucceedsWhenTheHostRefusesOrFails) {
    callback_.accept_registrations = false;
    EXPECT_EQ(Main(VWSdk::kRegisterExtensions, kUnknownId, nullptr), 0);
    EXPECT_EQ(callback_.registrations.size(), 5U);

    // The double appends to its list, so without this the second round would count ten entries.
    callback_.registrations.clear();
    // The double records the registration before it throws, so five entries prove that all five
    // were attempted.
    callback_.throw_on_register = true;
    EXPECT_EQ(Main(VWSdk::kRegisterExtensions, kUnknownId, nullptr), 0);
    EXPECT_EQ(callback_.registrations.size(), 5U) << "one failed registration does not stop the others";
}

// Creates an Extension, checks its class and that it keeps the host
// callback, then releases it.
template <class Extension>
void ExpectCreatedAndReleased(RecordingHostCallback& callback, int32_t expected_release_result) {
    SCOPED_TRACE(VWSdk::FormatGuid(Extension::kClassId));
    IVWUnknown* slot = nullptr;
    ASSERT_EQ(plugin_module_main(VWSdk::kCreateExtension, nullptr, Extension::kClassId, &slot, &callback), 0);
    // dynamic_cast yields null for an object of another class, so this checks which extension was
    // built, where a static_cast would accept anything.
    auto* extension = dynamic_cast<Extension*>(slot);
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->HostCallback(), &callback);

    // The object is gone after this call, and extension then dangles; only the slot may be looked
    // at.
    EXPECT_EQ(plugin_module_main(VWSdk::kReleaseExtension, nullptr, Extension::kClassId, &slot, &callback),
              expected_release_result);
    EXPECT_EQ(slot, nullptr);  // and AddressSanitizer sees the object freed
}

TEST_F(ModuleEntryTest, CreatesEachExtensionAndReleasesIt) {
    // Releasing a command answers 12 although the command is destroyed;
    // releasing the update support answers 0.
    ExpectCreatedAndReleased<CExtStartSyncCommand>(callback_, 12);
    ExpectCreatedAndReleased<CExtStopSyncCommand>(callback_, 12);
    ExpectCreatedAndReleased<CExtResetSyncConfigurationCommand>(callback_, 12);
    ExpectCreatedAndReleased<CExtViewSyncLogCommand>(callback_, 12);
    ExpectCreatedAndReleased<CSyncUpdateSupport>(callback_, 0);
}

TEST_F(ModuleEntryTest, UnknownIdentifierCreatesNothingAndFails) {
    int placeholder = 0;
    auto* previous = reinterpret_cast<IVWUnknown*>(&placeholder);  // never dereferenced
    IVWUnknown* slot = previous;
    // 12 means failure here, yet it is also the answer to a successful command release, so the
    // number alone does not tell the outcome.
    EXPECT_EQ(Main(VWSdk::kCreateExtension, kUnknownId, &slot), 12);
    EXPECT_EQ(slot, nullptr) << "a refused request must not leave the host's old pointer in the slot";

    // The class is known this time, but there is no slot to store the object in, so the request is
    // refused.
    EXPECT_EQ(Main(VWSdk::kCreateExtension, CExtStartSyncCommand::kClassId, nullptr), 12);
}

TEST_F(ModuleEntryTest, ReleaseOfAMismatchedObjectLeavesItAlone) {
    IVWUnknown* slot = nullptr;
    ASSERT_EQ(Main(VWSdk::kCreateExtension, CExtStopSyncCommand::kClassId, &slot), 0);
    // A second copy of the pointer, to prove later that the refused releases did not touch the
    // slot.
    IVWUnknown* const command = slot;

    // The slot holds a Stop Sync command, the host names other classes.
    EXPECT_EQ(Main(VWSdk::kReleaseExtension, CSyncUpdateSupport::kClassId, &slot), 12);
    EXPECT_EQ(Main(VWSdk::kReleaseExtension, CExtStartSyncCommand::kClassId, &slot), 12);
    // An unknown identifier answers 0 and a known but wrong class 12; neither releases the object.
    // The same two answers come back below when the slot pointer is null.
    EXPECT_EQ(Main(VWSdk::kReleaseExtension, kUnknownId, &slot), 0);
    EXPECT_EQ(slot, command);
    EXPECT_EQ(Main(VWSdk::kReleaseExtension, kUnknownId, nullptr), 0);
    EXPECT_EQ(Main(VWSdk::kReleaseExtension, CSyncUpdateSupport::kClassId, nullptr), 12);

    // The matching class answers 12 as well, exactly like the refusals above; the cleared slot is
    // the only visible difference.
    EXPECT_EQ(Main(VWSdk::kReleaseExtension, CExtStopSyncCommand::kClassId, &slot), 12);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(ModuleEntryTest, OtherActionsOnlyRunTheEntryStep) {
    for (const int32_t action : {0, 1, -1, -2, -6, 3200}) {
        SCOPED_TRACE(action);
        IVWUnknown* slot = nullptr;
        // A valid class and an empty slot are passed, so an action wrongly taken for a creation
        // would show up as a filled slot.
        EXPECT_EQ(Main(action, CExtStartSyncCommand::kClassId, &slot), 0);
        EXPECT_EQ(slot, nullptr);
    }
    EXPECT_TRUE(callback_.registrations.empty());
}

TEST_F(ModuleEntryTest, EntryStepMakesTheCallbackAndItsHostCurrentUntilDeinit) {
    EXPECT_EQ(Main(7, kUnknownId, nullptr), 0);
    EXPECT_EQ(VWSdk::CurrentHostCallback(), &callback_);
    // The host is not passed on its own; it is the one the current callback returns from
    // HostServices().
    EXPECT_EQ(VWSdk::CurrentHost(), &host_);
    EXPECT_EQ(VWSdk::ModuleResourceFolder(), "Rigbinder-Sync");
    EXPECT_EQ(VWSdk::ModuleProtocolVersion(), 3200);

    // A later call with another callback replaces it; a call without one
    // keeps what is there.
    UnusedHost other_host;
    RecordingHostCallback other_callback(&other_host);
    EXPECT_EQ(plugin_module_main(7, nullptr, kUnknownId, nullptr, &other_callback), 0);
    EXPECT_EQ(VWSdk::CurrentHost(), &other_host);
    EXPECT_EQ(plugin_module_main(7, nullptr, kUnknownId, nullptr, nullptr), 0);
    EXPECT_EQ(VWSdk::CurrentHostCallback(), &other_callback);

    // other_callback and other_host are locals that die before the fixture's destructor runs, so
    // the module must forget them here. The destructor then calls deinit a second time, which has
    // to be harmless.
    plugin_module_deinit();
    EXPECT_EQ(VWSdk::CurrentHostCallback(), nullptr);
    EXPECT_EQ(VWSdk::CurrentHost(), nullptr);
}

}  // namespace
