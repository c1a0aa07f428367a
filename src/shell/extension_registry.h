#pragma once

// The plug-in's extensions as the module entry offers them to the host: four
// menu commands (Start Sync, Stop Sync, Reset Sync Configuration, View Sync
// Log, in that order) under the menu command kind, then the update-support
// extension under the object-update-support kind. Registration, creation and
// release go through the list in that order.

#include <cstdint>

#include "sdk/module_protocol.h"

namespace RGSyncVW2026 {

// The plug-in's resource folder below the host's resource root.
inline constexpr const char* kPluginResourceName = "Rigbinder-Sync";

// Action -3: registers the five extensions with `callback`, passing
// `module_info` and the default flag. The host's answers are not examined.
// Always kModuleOk.
int32_t RegisterSyncExtensions(VWSdk::IHostCallback* callback, VWSdk::ModuleInfo module_info);

// Action -4: stores a new object of the class `requested_id`, made with
// `callback`, in *slot. kModuleOk; kModuleFailure with a null slot when the
// identifier is none of the five or the object cannot be allocated.
int32_t CreateSyncExtension(const VWSdk::Guid& requested_id, VWSdk::IVWUnknown** slot,
                            VWSdk::IHostCallback* callback);

// Action -5: destroys the object of the class `requested_id` held in *slot
// and nulls the slot. Results: for a command class kModuleFailure, whether or
// not the slot held such a command; for the update-support class kModuleOk
// when the slot held one, kModuleFailure when it did not; for any other
// identifier kModuleOk, and the slot is left alone.
int32_t ReleaseSyncExtension(const VWSdk::Guid& requested_id, VWSdk::IVWUnknown** slot);

}  // namespace RGSyncVW2026
