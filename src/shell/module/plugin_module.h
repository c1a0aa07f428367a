#pragma once

// The module's three entry points, the only symbols Rigbinder-Sync.vlb
// exports. sdk/module_protocol.h describes the protocol a host speaks
// through them.

#include <cstdint>

#include "sdk/module_protocol.h"

extern "C" {

VWSDK_MODULE_EXPORT int32_t plugin_module_main(int32_t action, VWSdk::ModuleInfo module_info,
                                               const VWSdk::Guid& requested_id, VWSdk::IVWUnknown** interface_slot,
                                               VWSdk::IHostCallback* host_callback);

VWSDK_MODULE_EXPORT int32_t plugin_module_ver();

VWSDK_MODULE_EXPORT void plugin_module_deinit();

}
