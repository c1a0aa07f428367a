#pragma once

// The module protocol: how a host program loads a plug-in module and talks to
// it. A module is a shared library that exports exactly three C functions:
//
//   int32_t plugin_module_ver();
//       The protocol version the module speaks: kModuleProtocolVersion.
//
//   int32_t plugin_module_main(int32_t action, ModuleInfo module_info,
//                              const Guid& requested_id,
//                              IVWUnknown** interface_slot,
//                              IHostCallback* host_callback);
//       Every call first runs the module-entry step (module_entry.h): the
//       host callback becomes the module's current callback and its host
//       services the current host (current_host.h). Then, by action:
//       kRegisterExtensions  the module calls host_callback->RegisterExtension
//                            once per extension it offers (class and kind
//                            identifiers); requested_id and interface_slot
//                            are not used. Result kModuleOk.
//       kCreateExtension     the module stores a new object of the class
//                            requested_id in *interface_slot (one reference,
//                            see vw_unknown.h). kModuleOk, or kModuleFailure
//                            with a null slot when it cannot.
//       kReleaseExtension    the module destroys the object of class
//                            requested_id held in *interface_slot and nulls
//                            the slot. The result depends on the module (the
//                            plug-in answers kModuleFailure after releasing a
//                            menu command, kModuleOk after its update
//                            support); a host checks the slot, not the result.
//       any other action     nothing beyond the module-entry step; kModuleOk.
//
//   void plugin_module_deinit();
//       Called once before the host unloads the module: the module forgets
//       the host callback and the host services it cached.
//
// A host keeps its IHostCallback alive from the first call until
// plugin_module_deinit, and makes every call on its main thread. A session:
//
//   1. Load the library, find the three functions (kPluginModule...Name),
//      check plugin_module_ver() == kModuleProtocolVersion.
//   2. plugin_module_main(kRegisterExtensions, info, Guid{}, nullptr, &cb):
//      cb.RegisterExtension is called once per (kind, class) pair.
//   3. For each registered class: plugin_module_main(kCreateExtension, info,
//      class_id, &slot, &cb). The object in the slot offers the interface of
//      its kind; convert with static_cast<Interface*>(slot):
//      kMenuCommandExtensionKind -> IMenuCommandExtension (extension_bases.h)
//      kObjUpdateSupportExtensionKind -> IObjUpdateSupport (update_support.h)
//   4. Menu commands: read GetUniversalName and GetTitle to build the menu.
//      When the user chooses one: sink = command->CreateEventSink(command);
//      sink->DoInterface(); sink->Release().
//   5. Update support: call Init(&context) once; the context records the
//      codes accepted with AcceptNotification. For each notification of an
//      accepted code: HandleNotification(&context) with a context whose
//      ReadNotification yields that code and its 64-bit datum. The idle tick
//      is a notification like the others ("AFTE").
//   6. Give each object back: plugin_module_main(kReleaseExtension, info,
//      class_id, &slot, &cb) (never Release the creation reference).
//   7. plugin_module_deinit(), then unload the library. Unloading runs the
//      module's static destructors, which stop its threads.

#include <cstdint>
#include <string>

#include "sdk/guid.h"
#include "sdk/vw_unknown.h"

namespace VWSdk {

class IHost;

inline constexpr int32_t kModuleProtocolVersion = 3200;

// Actions of plugin_module_main.
inline constexpr int32_t kRegisterExtensions = -3;
inline constexpr int32_t kCreateExtension = -4;
inline constexpr int32_t kReleaseExtension = -5;

// Results of plugin_module_main.
inline constexpr int32_t kModuleOk = 0;
inline constexpr int32_t kModuleFailure = 12;

// The flag every extension is registered with.
inline constexpr int32_t kRegisterDefault = 1;

// Extension kinds: the identifiers extensions are registered under. The kind
// tells the host which interface the created object offers.
// Menu command extension: the object is an IMenuCommandExtension.
inline constexpr Guid kMenuCommandExtensionKind = ParseGuid("74253F0F-AC9A-4411-9BC1-D388D4AD97D0");
// Object-update-support extension: the object is an IObjUpdateSupport.
inline constexpr Guid kObjUpdateSupportExtensionKind = ParseGuid("6340A3C4-F7A7-4A42-9050-E4964F41E6F9");

// The host's handle of the module, passed back unchanged at registration.
using ModuleInfo = void*;

// The host callback: what the host hands the module on every call of
// plugin_module_main, and what each extension object keeps for later calls.
// The host implements it; the module never deletes it.
class IHostCallback {
public:
    // The host's services (settings, document, objects, dialogs...): the
    // application interface every SDK call of the plug-in goes through.
    // nullptr when the host offers none.
    virtual IHost* HostServices() = 0;

    // Registers the extension class `class_id` under the extension kind
    // `kind` for the module `module_info`. True when the host accepted it.
    virtual bool RegisterExtension(ModuleInfo module_info, const Guid& kind, const Guid& class_id,
                                   int32_t flags) = 0;

    // The folder that holds the modules' resource folders: a module's string
    // tables are read from <root>/<resource folder>/Strings/<set>.vwstrings
    // (string_resources.h). Empty when the host has no resources.
    virtual std::string ResourceRoot() = 0;

protected:
    ~IHostCallback() = default;
};

// The three entry points as a host program finds them (dlsym, GetProcAddress).
inline constexpr const char* kPluginModuleMainName = "plugin_module_main";
inline constexpr const char* kPluginModuleVerName = "plugin_module_ver";
inline constexpr const char* kPluginModuleDeinitName = "plugin_module_deinit";

using PluginModuleMainFunction = int32_t (*)(int32_t action, ModuleInfo module_info, const Guid& requested_id,
                                             IVWUnknown** interface_slot, IHostCallback* host_callback);
using PluginModuleVerFunction = int32_t (*)();
using PluginModuleDeinitFunction = void (*)();

}  // namespace VWSdk

// Marks the entry points as the module's only exported symbols (the module
// is built with hidden visibility by default).
#if defined(_WIN32)
#define VWSDK_MODULE_EXPORT __attribute__((dllexport))
#else
#define VWSDK_MODULE_EXPORT __attribute__((visibility("default")))
#endif
