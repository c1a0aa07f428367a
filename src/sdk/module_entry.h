#pragma once

// The module-entry step and the module's host state: the current host
// callback and, taken from it, the current host (current_host.h). The module
// entry runs the step on every call of plugin_module_main; a notification
// handler swaps in its own callback for as long as it runs
// (ScopedHostCallback). Only the host's main thread uses this state.

#include <string>

#include "sdk/module_protocol.h"

namespace VWSdk {

// What the module tells the SDK about itself on every entry.
struct ModuleDescription {
    int32_t protocol_version = kModuleProtocolVersion;
    // The module's resource folder below the host's resource root, e.g.
    // "Rigbinder-Sync".
    std::string resource_folder;
};

// The module-entry step: forgets the cached host state, then remembers the
// module's description and `callback` as the current host callback, whose
// host services become the current host. A null callback leaves the
// previous callback and host in place (there is nothing to replace them
// with).
void RunModuleEntryStep(const ModuleDescription& module, IHostCallback* callback);

// Forgets the current host callback and the current host (plugin_module_deinit).
void ReleaseCachedHostInterfaces() noexcept;

// The current host callback, or nullptr.
IHostCallback* CurrentHostCallback() noexcept;

// Sets the current host callback and makes its host services the current
// host (nullptr clears both).
void SetCurrentHostCallback(IHostCallback* callback) noexcept;

// The module's resource folder given at the last entry ("" before any).
std::string ModuleResourceFolder();
// The protocol version given at the last entry (0 before any).
int32_t ModuleProtocolVersion() noexcept;

// Makes `callback` (and its host services) current for the lifetime of the
// scope and puts the previous callback and host back afterwards, also when
// the scope is left by an exception.
class ScopedHostCallback {
public:
    explicit ScopedHostCallback(IHostCallback* callback) noexcept;
    ~ScopedHostCallback();
    ScopedHostCallback(const ScopedHostCallback&) = delete;
    ScopedHostCallback& operator=(const ScopedHostCallback&) = delete;

private:
    IHostCallback* previous_callback_;
    IHost* previous_host_;
};

}  // namespace VWSdk
