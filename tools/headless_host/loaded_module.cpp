/*
 * Opens a module library, has it register its extensions, creates each of them, and then passes
 * menu choices and notifications on to them until the library is closed. Registrations arrive
 * through callback_ while main_ runs. CreateExtensions turns them into the extension list, the
 * menu items and the code sets that Choose and Notify later read. These lists hold raw pointers to
 * objects made by the module, so Unload empties them before it closes the library.
 */
#include "headless_host/loaded_module.h"

#include <algorithm>

#include "headless_host/module_library.h"

namespace RGSyncHeadless {

namespace {

// What Init hands the update-support extension: it records the codes the
// extension asks for.
class InitContext final : public VWSdk::IObjUpdateSupportContext {
public:
    ~InitContext() = default;
    void AcceptNotification(VWSdk::NotificationCode code) override { accepted.insert(code); }
    void ReadNotification(VWSdk::NotificationCode&, uint64_t&) override {}
    std::set<VWSdk::NotificationCode> accepted;
};

// What HandleNotification hands it: one notification.
class NotificationContext final : public VWSdk::IObjUpdateSupportContext {
public:
    NotificationContext(VWSdk::NotificationCode code, uint64_t data) : code_(code), data_(data) {}
    ~NotificationContext() = default;
    // Codes are collected during Init only; a request made while a notification is being handled
    // is ignored.
    void AcceptNotification(VWSdk::NotificationCode) override {}
    void ReadNotification(VWSdk::NotificationCode& code, uint64_t& data) override {
        code = code_;
        data = data_;
    }

private:
    VWSdk::NotificationCode code_;
    uint64_t data_;
};

// The loader returns an untyped address, so nothing checks the cast: Function has to match the
// real signature of the exported symbol.
template <class Function>
Function FindEntryPoint(void* library, const char* name) {
    void* symbol = FindModuleSymbol(library, name);
    if (symbol == nullptr) throw ModuleLoadError(std::string("The module does not export ") + name + ".");
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

std::string NotificationCodeText(VWSdk::NotificationCode code) {
    std::string text(4, ' ');
    // The first character sits in the highest byte: for 0x41465445 the shifts by 24, 16, 8 and 0
    // give 0x41, 0x46, 0x54 and 0x45, which read "AFTE".
    for (size_t i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * (3 - i))) & 0xFFU);
    return text;
}

bool LoadedModule::HostCallback::RegisterExtension(VWSdk::ModuleInfo module_info, const VWSdk::Guid& kind,
                                                   const VWSdk::Guid& class_id, int32_t) {
    // The module passes back the handle it was given; anything else is not
    // this module's registration.
    if (module_info != expected_module) return false;
    // Only noted here; CreateExtensions makes the objects later, in this same order.
    registrations.push_back({kind, class_id});
    return true;
}

LoadedModule::LoadedModule(const std::string& path, VWSdk::IHost* host, std::string resource_root)
    : callback_(host, std::move(resource_root)) {
    // Must be set before CreateExtensions, because RegisterExtension compares against it and would
    // refuse the module's handle while it is still null.
    callback_.expected_module = &module_token_;
    try {
        Open(path);
        CreateExtensions();
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the library and the
        // extensions created so far are given back here.
        Unload();
        throw;
    }
}

LoadedModule::~LoadedModule() {
    Unload();
}

void LoadedModule::Open(const std::string& path) {
    std::string reason;
    library_ = OpenModuleLibrary(path, reason);
    if (library_ == nullptr) throw ModuleLoadError("Cannot load the module " + path + ": " + reason);
    auto version = FindEntryPoint<VWSdk::PluginModuleVerFunction>(library_, VWSdk::kPluginModuleVerName);
    // If this or the next lookup throws, deinit_ is still null and no extension exists, so Unload
    // merely closes the library.
    main_ = FindEntryPoint<VWSdk::PluginModuleMainFunction>(library_, VWSdk::kPluginModuleMainName);
    deinit_ = FindEntryPoint<VWSdk::PluginModuleDeinitFunction>(library_, VWSdk::kPluginModuleDeinitName);
    const int32_t spoken = version();
    if (spoken != VWSdk::kModuleProtocolVersion) {
        // A null main_ makes Unload skip both the release calls and deinit_.
        main_ = nullptr;  // not a module this host may call
        throw ModuleLoadError("The module speaks protocol version " + std::to_string(spoken) + ", not " +
                              std::to_string(VWSdk::kModuleProtocolVersion) + ".");
    }
}

void LoadedModule::CreateExtensions() {
    main_(VWSdk::kRegisterExtensions, &module_token_, VWSdk::Guid{}, nullptr, &callback_);
    for (const auto& registration : callback_.registrations) {
        VWSdk::IVWUnknown* object = nullptr;
        const int32_t result =
            main_(VWSdk::kCreateExtension, &module_token_, registration.class_id, &object, &callback_);
        if (result != VWSdk::kModuleOk || object == nullptr) {
            throw ModuleLoadError("The module could not create its extension " +
                                  VWSdk::FormatGuid(registration.class_id) + ".");
        }
        // Recorded before the calls below, so that Unload still releases this object if one of
        // them throws.
        extensions_.push_back({registration.kind, registration.class_id, object});

        if (registration.kind == VWSdk::kMenuCommandExtensionKind) {
            auto* command = static_cast<VWSdk::IMenuCommandExtension*>(object);
            menu_items_.push_back({registration.class_id, command->GetUniversalName(), command->GetTitle(),
                                   command->GetCategory()});
        } else if (registration.kind == VWSdk::kObjUpdateSupportExtensionKind) {
            auto* support = static_cast<VWSdk::IObjUpdateSupport*>(object);
            InitContext context;
            support->Init(&context);
            // Copied before the next line moves the set away. The merged set answers Accepts,
            // while the set kept with each extension decides in Notify who receives a code.
            accepted_codes_.insert(context.accepted.begin(), context.accepted.end());
            update_supports_.emplace_back(support, std::move(context.accepted));
        }
    }
}

void LoadedModule::Unload() noexcept {
    // library_ doubles as the loaded flag, so the destructor does nothing after an explicit
    // Unload.
    if (library_ == nullptr) return;
    if (main_ != nullptr) {
        // Given back in the reverse order of creation; the creation reference
        // is the module's to drop.
        for (auto it = extensions_.rbegin(); it != extensions_.rend(); ++it) {
            main_(VWSdk::kReleaseExtension, &module_token_, it->class_id, &it->object, &callback_);
        }
        if (deinit_ != nullptr) deinit_();
    }
    extensions_.clear();
    update_supports_.clear();
    menu_items_.clear();
    accepted_codes_.clear();
    main_ = nullptr;
    deinit_ = nullptr;
    CloseModuleLibrary(library_);
    library_ = nullptr;
}

// All titles are tried before any universal name. If the first item has universal name "B" and the
// second has title "B", the name "B" finds the second. The returned pointer refers into
// menu_items_ and is invalid after Unload.
const MenuItem* LoadedModule::FindMenuItem(const std::string& name) const {
    for (const MenuItem& item : menu_items_) {
        if (item.title == name) return &item;
    }
    for (const MenuItem& item : menu_items_) {
        if (item.universal_name == name) return &item;
    }
    return nullptr;
}

// The kind is compared as well as the class id, because the static_cast is valid only for an
// object created as a menu command.
VWSdk::IMenuCommandExtension* LoadedModule::CommandOf(const MenuItem& item) const {
    for (const Extension& extension : extensions_) {
        if (extension.kind == VWSdk::kMenuCommandExtensionKind && extension.class_id == item.class_id) {
            return static_cast<VWSdk::IMenuCommandExtension*>(extension.object);
        }
    }
    return nullptr;
}

bool LoadedModule::Choose(const MenuItem& item) {
    VWSdk::IMenuCommandExtension* command = CommandOf(item);
    if (command == nullptr) return false;
    VWSdk::IMenuEventSink* sink = command->CreateEventSink(command);
    if (sink == nullptr) return false;
    // The application gives the sink back however the command ends; an
    // exception the command lets out is a fault of the module.
    struct SinkInUse {
        // The guard exists before Activate is called, so its destructor runs on every way out: a
        // disabled command, a normal end or an exception. Deactivate comes first because the sink
        // may not be used after Release.
        VWSdk::IMenuEventSink* sink;
        ~SinkInUse() {
            sink->Deactivate();
            sink->Release();
        }
    } in_use{sink};
    sink->Activate();
    // A disabled command returns true without running; false means that no command object or no
    // sink was found.
    if (!sink->IsEnabled()) return true;
    try {
        sink->DoInterface();
    } catch (const std::exception& e) {
        throw ModuleFault("The command " + item.universal_name + " let an exception out: " + e.what());
    } catch (...) {
        throw ModuleFault("The command " + item.universal_name + " let an exception out.");
    }
    return true;
}

bool LoadedModule::Notify(VWSdk::NotificationCode code, uint64_t data) {
    bool delivered = false;
    // Extensions are served in creation order. A fault in one ends the loop, so those after it do
    // not get this notification.
    for (auto& [support, codes] : update_supports_) {
        if (!codes.contains(code)) continue;
        NotificationContext context(code, data);
        try {
            support->HandleNotification(&context);
        } catch (const std::exception& e) {
            throw ModuleFault("The notification " + NotificationCodeText(code) +
                              " let an exception out: " + e.what());
        } catch (...) {
            throw ModuleFault("The notification " + NotificationCodeText(code) + " let an exception out.");
        }
        delivered = true;
    }
    return delivered;
}

}  // namespace RGSyncHeadless
