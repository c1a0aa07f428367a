/*
 * Holds the module's host callback, protocol version and resource folder in one function-local
 * static. The host taken from the callback is handed to SetCurrentHost instead, so each function
 * that changes the callback changes the host with it. No locking guards the state.
 */
#include "sdk/module_entry.h"

#include "sdk/current_host.h"

namespace VWSdk {
namespace {

struct ModuleHostState {
    IHostCallback* callback = nullptr;
    int32_t protocol_version = 0;
    std::string resource_folder;
};

ModuleHostState& State() {
    static ModuleHostState state;
    return state;
}

IHost* ServicesOf(IHostCallback* callback) noexcept {
    if (callback == nullptr) return nullptr;
    // HostServices may throw, but the callers are noexcept, where an escaping exception would
    // terminate the process; a throw therefore counts as having no services.
    try {
        return callback->HostServices();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void RunModuleEntryStep(const ModuleDescription& module, IHostCallback* callback) {
    if (callback == nullptr) return;
    ReleaseCachedHostInterfaces();
    ModuleHostState& state = State();
    state.protocol_version = module.protocol_version;
    state.resource_folder = module.resource_folder;
    SetCurrentHostCallback(callback);
}

void ReleaseCachedHostInterfaces() noexcept {
    State().callback = nullptr;
    SetCurrentHost(nullptr);
}

IHostCallback* CurrentHostCallback() noexcept { return State().callback; }

void SetCurrentHostCallback(IHostCallback* callback) noexcept {
    State().callback = callback;
    SetCurrentHost(ServicesOf(callback));
}

std::string ModuleResourceFolder() { return State().resource_folder; }

int32_t ModuleProtocolVersion() noexcept { return State().protocol_version; }

ScopedHostCallback::ScopedHostCallback(IHostCallback* callback) noexcept
    : previous_callback_(CurrentHostCallback()), previous_host_(CurrentHost()) {
    SetCurrentHostCallback(callback);
}

ScopedHostCallback::~ScopedHostCallback() {
    // Restores both saved pointers directly, because going through SetCurrentHostCallback would
    // call HostServices again and could yield another host.
    State().callback = previous_callback_;
    SetCurrentHost(previous_host_);
}

}  // namespace VWSdk
