#include "shell/module/plugin_module.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/vw2026/vw2026_host_adapter.h"
#include "sdk/module_entry.h"
#include "shell/extension_registry.h"
#include "shell/sync_target.h"
#include "sync/controller_access.h"

// Unloading, in this order:
//  1. The host gives back every extension object (action -5).
//  2. plugin_module_deinit retires the shell's target, so that a command or
//     notification arriving later creates no engine again (until the host
//     enters plugin_module_main again), and stops the sync engine: the
//     current run's stop flag is raised (its request ends within a few tens of milliseconds), the
//     background disconnects end, and every thread of the engine is joined.
//     Then the cached host interfaces are released.
//  3. The host closes the library: the static destructors run, with no
//     thread of ours left to wait for.
// On Windows, step 3 runs under the loader lock, where waiting for a thread
// that is still running deadlocks (an ending thread needs that lock too), so
// nothing may be joined there. The module therefore keeps itself loaded from
// its first use until plugin_module_deinit: a host that closes the library
// without calling it leaves the module loaded (its threads end with their
// runs) instead of hanging. DllMain comes before the static destructors; on
// a FreeLibrary after plugin_module_deinit it finds the engine stopped, and at
// process exit the system has already ended every other thread, so it joins
// nothing.

namespace {

// The sync controller reaches the drawing through the process's Vectorworks
// adapter (created on first use).
RGSync::IVWHost& VectorworksHost() { return RGSync::GetVW2026HostAdapter(); }

#if defined(_WIN32)
// The reference that keeps the module loaded between its first use and
// plugin_module_deinit. Main thread only.
HMODULE g_self_reference = nullptr;

void HoldModuleLoaded() {
    if (g_self_reference != nullptr) return;
    HMODULE self = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&g_self_reference), &self)) {
        g_self_reference = self;
    }
}

void ReleaseModuleHold() {
    if (g_self_reference == nullptr) return;
    // The host holds a reference of its own until it closes the library.
    FreeLibrary(g_self_reference);
    g_self_reference = nullptr;
}
#else
void HoldModuleLoaded() {}
void ReleaseModuleHold() {}
#endif

}  // namespace

extern "C" {

int32_t plugin_module_main(int32_t action, VWSdk::ModuleInfo module_info, const VWSdk::Guid& requested_id,
                           VWSdk::IVWUnknown** interface_slot, VWSdk::IHostCallback* host_callback) {
    try {
        HoldModuleLoaded();
        RGSyncVW2026::ReopenSyncTarget();
        VWSdk::ModuleDescription module;
        module.protocol_version = VWSdk::kModuleProtocolVersion;
        module.resource_folder = RGSyncVW2026::kPluginResourceName;
        VWSdk::RunModuleEntryStep(module, host_callback);
        RGSync::InstallSyncHostProvider(&VectorworksHost);

        switch (action) {
        case VWSdk::kRegisterExtensions:
            return RGSyncVW2026::RegisterSyncExtensions(host_callback, module_info);
        case VWSdk::kCreateExtension:
            return RGSyncVW2026::CreateSyncExtension(requested_id, interface_slot, host_callback);
        case VWSdk::kReleaseExtension:
            return RGSyncVW2026::ReleaseSyncExtension(requested_id, interface_slot);
        default:
            return VWSdk::kModuleOk;
        }
    } catch (...) {
        return VWSdk::kModuleFailure;
    }
}

int32_t plugin_module_ver() { return VWSdk::kModuleProtocolVersion; }

void plugin_module_deinit() {
    RGSyncVW2026::RetireSyncTarget();
    try {
        RGSync::ShutdownSyncController();
    } catch (...) {
        // Nothing may leave an entry point.
    }
    VWSdk::ReleaseCachedHostInterfaces();
    ReleaseModuleHold();
}

}  // extern "C"

#if defined(_WIN32)
// Runs before the static destructors on DLL_PROCESS_DETACH, under the loader
// lock (see the unloading order above).
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        try {
            // Already done by plugin_module_deinit, which alone lets the
            // library be closed: this finds nothing running.
            RGSync::ShutdownSyncController();
        } catch (...) {
        }
    }
    return TRUE;
}
#endif
