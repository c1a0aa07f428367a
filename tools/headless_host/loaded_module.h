#pragma once

// A plug-in module loaded the way the application loads one: the library is
// opened with the system's loader (module_library.h), its three entry points are found, it registers its
// extensions, the host creates every one of them, reads the menu commands'
// names and titles and initialises the update-support extensions. The host
// then chooses menu commands and sends notifications; at the end it gives the
// extensions back, calls plugin_module_deinit and closes the library (which
// runs the module's static destructors and so stops its threads).
//
// Main thread only, like the application it stands for.

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/extension_bases.h"
#include "sdk/module_protocol.h"
#include "sdk/update_support.h"

namespace VWSdk {
class IHost;
}

namespace RGSyncHeadless {

// The module cannot be loaded or does not speak the module protocol.
class ModuleLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The module let an exception out of a menu command or a notification,
// which it must never do.
class ModuleFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A menu command as the application's menu shows it.
struct MenuItem {
    VWSdk::Guid class_id;
    std::string universal_name;
    std::string title;  // from the module's string tables; "" when missing
    std::string category;
};

class LoadedModule {
public:
    // Loads the module at `path`, whose host services are `host` and whose
    // resource folders lie below `resource_root`. Throws ModuleLoadError.
    LoadedModule(const std::string& path, VWSdk::IHost* host, std::string resource_root);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Gives every extension back, deinitialises and closes the library.
    // Safe to call twice; nothing is usable afterwards.
    void Unload() noexcept;
    bool Loaded() const { return library_ != nullptr; }

    const std::vector<MenuItem>& MenuItems() const { return menu_items_; }
    // The item whose title, or else universal name, is `name`; nullptr when
    // there is none.
    const MenuItem* FindMenuItem(const std::string& name) const;
    // The user chooses the item: the command makes an event sink, the host
    // activates it, calls DoInterface, deactivates and releases it. False
    // when the command made no sink.
    bool Choose(const MenuItem& item);

    // Sends one notification to every update-support extension that accepted
    // its code in Init. False when none did. Choose and Notify throw
    // ModuleFault when the module lets an exception out.
    bool Notify(VWSdk::NotificationCode code, uint64_t data);
    bool Accepts(VWSdk::NotificationCode code) const { return accepted_codes_.contains(code); }

private:
    class HostCallback final : public VWSdk::IHostCallback {
    public:
        HostCallback(VWSdk::IHost* host, std::string resource_root)
            : host_(host), resource_root_(std::move(resource_root)) {}
        ~HostCallback() = default;

        VWSdk::IHost* HostServices() override { return host_; }
        bool RegisterExtension(VWSdk::ModuleInfo module_info, const VWSdk::Guid& kind,
                               const VWSdk::Guid& class_id, int32_t flags) override;
        std::string ResourceRoot() override { return resource_root_; }

        struct Registration {
            VWSdk::Guid kind;
            VWSdk::Guid class_id;
        };
        std::vector<Registration> registrations;
        VWSdk::ModuleInfo expected_module = nullptr;

    private:
        VWSdk::IHost* host_;
        std::string resource_root_;
    };

    struct Extension {
        VWSdk::Guid kind;
        VWSdk::Guid class_id;
        VWSdk::IVWUnknown* object = nullptr;
    };

    void Open(const std::string& path);
    void CreateExtensions();
    VWSdk::IMenuCommandExtension* CommandOf(const MenuItem& item) const;

    HostCallback callback_;
    int module_token_ = 0;  // its address is the module info handed to the module
    void* library_ = nullptr;
    VWSdk::PluginModuleMainFunction main_ = nullptr;
    VWSdk::PluginModuleDeinitFunction deinit_ = nullptr;
    std::vector<Extension> extensions_;
    std::vector<MenuItem> menu_items_;
    std::set<VWSdk::NotificationCode> accepted_codes_;
    std::vector<std::pair<VWSdk::IObjUpdateSupport*, std::set<VWSdk::NotificationCode>>> update_supports_;
};

// "AFTE" and so on: the four characters of a notification code.
std::string NotificationCodeText(VWSdk::NotificationCode code);

}  // namespace RGSyncHeadless
