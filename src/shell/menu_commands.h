#pragma once

// The four menu commands of the plug-in: Start Sync, Stop Sync, Reset Sync
// Configuration and View Sync Log. Each command describes its menu item (texts
// from the string table named after the class) and hands the host an event
// sink whose DoInterface forwards the user's choice to the sync controller
// (ObtainSyncTarget). Neither commands nor sinks hold sync state.

#include <cstdint>
#include <new>
#include <string>

#include "sdk/extension_bases.h"
#include "sdk/guid.h"

namespace Extensions {

// The menu item of a command whose string table is named `class_name`:
// no enabling requirements, no disabling conditions, created in version 26.
constexpr VWSdk::MenuDefinition MakeSyncMenuDefinition(const char* class_name) {
    VWSdk::MenuDefinition definition;
    definition.enabling_requirements = 0;
    definition.disabling_conditions = 0;
    definition.title = {class_name, "Title"};
    definition.category = {class_name, "Category"};
    definition.help_text = {class_name, "HelpText"};
    definition.version_created = 26;
    definition.version_modified = 0;
    definition.version_retired = 0;
    definition.help_id_override = nullptr;
    return definition;
}

// --- event sinks -------------------------------------------------------------

class CStartSync_EventSink final : public VWSdk::VWMenu_EventSink {
public:
    explicit CStartSync_EventSink(VWSdk::IVWUnknown* parent) : VWMenu_EventSink(parent) {}
    ~CStartSync_EventSink() override = default;
    void DoInterface() override;
};

class CStopSync_EventSink final : public VWSdk::VWMenu_EventSink {
public:
    explicit CStopSync_EventSink(VWSdk::IVWUnknown* parent) : VWMenu_EventSink(parent) {}
    ~CStopSync_EventSink() override = default;
    void DoInterface() override;
};

class CResetSyncConfiguration_EventSink final : public VWSdk::VWMenu_EventSink {
public:
    explicit CResetSyncConfiguration_EventSink(VWSdk::IVWUnknown* parent) : VWMenu_EventSink(parent) {}
    ~CResetSyncConfiguration_EventSink() override = default;
    void DoInterface() override;
};

class CViewSyncLog_EventSink final : public VWSdk::VWMenu_EventSink {
public:
    explicit CViewSyncLog_EventSink(VWSdk::IVWUnknown* parent) : VWMenu_EventSink(parent) {}
    ~CViewSyncLog_EventSink() override = default;
    void DoInterface() override;
};

// --- commands ----------------------------------------------------------------

// What the four commands share: the cached universal name (the class name),
// version 1, and a sink of class Sink.
template <class Sink>
class SyncMenuCommand : public VWSdk::VWExtensionMenu {
public:
    SyncMenuCommand(VWSdk::IHostCallback* host_callback, const VWSdk::MenuDefinition& definition,
                    const char* class_name)
        : VWExtensionMenu(host_callback, definition, {}), class_name_(class_name) {}

    const std::string& GetUniversalName() override {
        try {
            universal_name_ = class_name_;
        } catch (...) {
            // Out of memory: the name stays as it was.
        }
        return universal_name_;
    }

    int32_t GetVersion() override { return 1; }

    VWSdk::IMenuEventSink* CreateEventSink(VWSdk::IVWUnknown* parent) override {
        return new (std::nothrow) Sink(parent);
    }

protected:
    ~SyncMenuCommand() override = default;

private:
    const char* class_name_;
    std::string universal_name_;
};

class CExtStartSyncCommand final : public SyncMenuCommand<CStartSync_EventSink> {
public:
    static constexpr VWSdk::Guid kClassId = VWSdk::ParseGuid("7DB454E7-D801-4F2F-B5DD-C9298A84C6BA");
    static constexpr const char* kClassName = "CExtStartSyncCommand";
    static constexpr VWSdk::MenuDefinition kMenuDefinition = MakeSyncMenuDefinition(kClassName);

    explicit CExtStartSyncCommand(VWSdk::IHostCallback* host_callback)
        : SyncMenuCommand(host_callback, kMenuDefinition, kClassName) {}
    ~CExtStartSyncCommand() override = default;
};

class CExtStopSyncCommand final : public SyncMenuCommand<CStopSync_EventSink> {
public:
    static constexpr VWSdk::Guid kClassId = VWSdk::ParseGuid("3D2ED583-DFDF-437B-884E-363257A65D84");
    static constexpr const char* kClassName = "CExtStopSyncCommand";
    static constexpr VWSdk::MenuDefinition kMenuDefinition = MakeSyncMenuDefinition(kClassName);

    explicit CExtStopSyncCommand(VWSdk::IHostCallback* host_callback)
        : SyncMenuCommand(host_callback, kMenuDefinition, kClassName) {}
    ~CExtStopSyncCommand() override = default;
};

class CExtResetSyncConfigurationCommand final : public SyncMenuCommand<CResetSyncConfiguration_EventSink> {
public:
    static constexpr VWSdk::Guid kClassId = VWSdk::ParseGuid("D6E2D903-88A8-4E7E-9A8D-FC0B118B0CEA");
    static constexpr const char* kClassName = "CExtResetSyncConfigurationCommand";
    static constexpr VWSdk::MenuDefinition kMenuDefinition = MakeSyncMenuDefinition(kClassName);

    explicit CExtResetSyncConfigurationCommand(VWSdk::IHostCallback* host_callback)
        : SyncMenuCommand(host_callback, kMenuDefinition, kClassName) {}
    ~CExtResetSyncConfigurationCommand() override = default;
};

class CExtViewSyncLogCommand final : public SyncMenuCommand<CViewSyncLog_EventSink> {
public:
    static constexpr VWSdk::Guid kClassId = VWSdk::ParseGuid("8C6AF73D-918C-4DC6-916D-7C9DA68C51A2");
    static constexpr const char* kClassName = "CExtViewSyncLogCommand";
    static constexpr VWSdk::MenuDefinition kMenuDefinition = MakeSyncMenuDefinition(kClassName);

    explicit CExtViewSyncLogCommand(VWSdk::IHostCallback* host_callback)
        : SyncMenuCommand(host_callback, kMenuDefinition, kClassName) {}
    ~CExtViewSyncLogCommand() override = default;
};

}  // namespace Extensions
