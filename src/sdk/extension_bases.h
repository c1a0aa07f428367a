#pragma once

// Menu command extensions: the interfaces the host calls on a menu command
// (IMenuCommandExtension) and on its event sink (IMenuEventSink), and the
// bases a module derives its commands from (VWExtensionMenu,
// VWMenu_EventSink).
//
// How a host drives a menu command: it creates the command with action -4 of
// the module protocol (module_protocol.h) under the menu command kind, reads
// its name and menu texts, and when the user chooses the item it asks the
// command for an event sink (CreateEventSink), calls DoInterface on it and
// releases the sink. The command goes back with action -5; its sinks are
// released before that.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sdk/module_protocol.h"
#include "sdk/vw_unknown.h"

namespace VWSdk {

// A text in the module's string tables: the set (a .vwstrings file) and the
// key within it (string_resources.h).
struct ResourceRef {
    const char* set = nullptr;
    const char* key = nullptr;
};

// The static description of a menu item, in the order the host reads it.
struct MenuDefinition {
    uint16_t enabling_requirements = 0;  // conditions the host checks before enabling the item; 0 none
    uint16_t disabling_conditions = 0;   // conditions that disable it; 0 none
    ResourceRef title;
    ResourceRef category;
    ResourceRef help_text;
    int16_t version_created = 0;   // the host version that introduced the item
    int16_t version_modified = 0;  // 0: never
    int16_t version_retired = 0;   // 0: never
    const char* help_id_override = nullptr;  // nullptr: none
};

// One sub-item of a menu command that offers several.
struct MenuChunk {
    ResourceRef title;
};

class IMenuEventSink;

// Slots: 1 deleting destructor, 2 AddRef, 3 Release, then the ones below in
// their order (4 to 17).
class IMenuCommandExtension : public IVWUnknown {
public:
    // 4: the command's stable name, independent of the user's language.
    virtual const std::string& GetUniversalName() = 0;
    // 5: the command's own version.
    virtual int32_t GetVersion() = 0;
    // 6 to 8: the menu texts, read from the string tables; "" when missing.
    virtual std::string GetTitle() = 0;
    virtual std::string GetCategory() = 0;
    virtual std::string GetHelpText() = 0;
    // 9 and 10
    virtual uint16_t GetEnablingRequirements() = 0;
    virtual uint16_t GetDisablingConditions() = 0;
    // 11 to 13
    virtual int16_t GetVersionCreated() = 0;
    virtual int16_t GetVersionModified() = 0;
    virtual int16_t GetVersionRetired() = 0;
    // 14: "" when the command has none.
    virtual std::string GetHelpIdOverride() = 0;
    // 15: a new event sink with one reference (the caller's), or nullptr when
    // none can be made. `parent` is the interface the sink reports as its
    // parent; the sink does not own it.
    virtual IMenuEventSink* CreateEventSink(IVWUnknown* parent) = 0;
    // 16 and 17: the sub-items.
    virtual size_t GetMenuChunkCount() = 0;
    virtual std::string GetMenuChunkTitle(size_t index) = 0;
};

// Slots: 1 deleting destructor, 2 AddRef, 3 Release, then 4 to 11 below, and
// 12 the final-release step of VCOMImmediateImpl.
class IMenuEventSink : public IVWUnknown {
public:
    // 4: the interface given at creation (not owned).
    virtual IVWUnknown* GetParent() = 0;
    // 5: the host is about to use the sink.
    virtual void Activate() = 0;
    // 6: the user chose the item.
    virtual void DoInterface() = 0;
    // 7 and 8: the item's state in the menu.
    virtual bool IsEnabled() = 0;
    virtual bool IsChecked() = 0;
    // 9: a title that replaces the resource title; "" keeps it.
    virtual std::string GetDynamicTitle() = 0;
    // 10: the user chose the sub-item `index`.
    virtual void ChooseMenuChunk(size_t index) = 0;
    // 11: the host is done with the sink for now.
    virtual void Deactivate() = 0;
};

// The base of a module's menu commands: serves the menu definition, reading
// its texts from the string tables of the module's resource folder below the
// root named by the host callback the command was made with. Derived classes
// add the universal name, the version and the event sink.
class VWExtensionMenu : public VCOMImmediateImpl<IMenuCommandExtension> {
public:
    VWExtensionMenu(IHostCallback* host_callback, const MenuDefinition& definition,
                    std::span<const MenuChunk> chunks);

    std::string GetTitle() override;
    std::string GetCategory() override;
    std::string GetHelpText() override;
    uint16_t GetEnablingRequirements() override { return definition_.enabling_requirements; }
    uint16_t GetDisablingConditions() override { return definition_.disabling_conditions; }
    int16_t GetVersionCreated() override { return definition_.version_created; }
    int16_t GetVersionModified() override { return definition_.version_modified; }
    int16_t GetVersionRetired() override { return definition_.version_retired; }
    std::string GetHelpIdOverride() override;
    size_t GetMenuChunkCount() override { return chunks_.size(); }
    std::string GetMenuChunkTitle(size_t index) override;

    IHostCallback* HostCallback() const { return host_callback_; }
    const MenuDefinition& Definition() const { return definition_; }

protected:
    ~VWExtensionMenu() override = default;

private:
    std::string LoadText(const ResourceRef& reference) const;

    IHostCallback* host_callback_;
    MenuDefinition definition_;
    std::vector<MenuChunk> chunks_;
};

// The base of a menu command's event sink: every operation but DoInterface
// has the plain behaviour (enabled, not checked, no dynamic title, nothing to
// do on activation and for sub-items).
class VWMenu_EventSink : public VCOMImmediateImpl<IMenuEventSink> {
public:
    explicit VWMenu_EventSink(IVWUnknown* parent) : parent_(parent) {}

    IVWUnknown* GetParent() override { return parent_; }
    void Activate() override {}
    bool IsEnabled() override { return true; }
    bool IsChecked() override { return false; }
    std::string GetDynamicTitle() override { return {}; }
    void ChooseMenuChunk(size_t) override {}
    void Deactivate() override {}

protected:
    ~VWMenu_EventSink() override = default;

private:
    IVWUnknown* parent_;
};

}  // namespace VWSdk
