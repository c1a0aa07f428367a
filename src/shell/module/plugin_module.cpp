#include "shell/module/plugin_module.h"

#include "host/vw2026/vw2026_host_adapter.h"
#include "sdk/module_entry.h"
#include "shell/extension_registry.h"
#include "sync/controller_access.h"

namespace {

// The sync controller reaches the drawing through the process's Vectorworks
// adapter (created on first use).
RGSync::IVWHost& VectorworksHost() { return RGSync::GetVW2026HostAdapter(); }

}  // namespace

extern "C" {

int32_t plugin_module_main(int32_t action, VWSdk::ModuleInfo module_info, const VWSdk::Guid& requested_id,
                           VWSdk::IVWUnknown** interface_slot, VWSdk::IHostCallback* host_callback) {
    try {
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

void plugin_module_deinit() { VWSdk::ReleaseCachedHostInterfaces(); }

}  // extern "C"
