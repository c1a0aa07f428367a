/*
 * Offers the plug-in's extension classes to the host, creates them on request and destroys them
 * again. The command classes sit in one compile-time list, and registration, creation and release
 * each expand a helper over it, then handle the update-support class separately. Creation and
 * release select a class by comparing the requested identifier with its kClassId. No state is kept
 * here: a created object is handed over through the host's slot and stays there until a release
 * request deletes it.
 */
#include "shell/extension_registry.h"

#include <new>

#include "shell/menu_commands.h"
#include "shell/sync_update_support.h"

namespace RGSyncVW2026 {
namespace {

using Extensions::CExtResetSyncConfigurationCommand;
using Extensions::CExtStartSyncCommand;
using Extensions::CExtStopSyncCommand;
using Extensions::CExtViewSyncLogCommand;
using VWSdk::Guid;
using VWSdk::IHostCallback;
using VWSdk::IVWUnknown;
using VWSdk::kModuleFailure;
using VWSdk::kModuleOk;

// Carries the command types only; an empty value of it lets the templates below deduce the pack.
template <class... Commands>
struct CommandList {};

using SyncCommands = CommandList<CExtStartSyncCommand, CExtStopSyncCommand, CExtResetSyncConfigurationCommand,
                                 CExtViewSyncLogCommand>;

void Register(IHostCallback& callback, VWSdk::ModuleInfo module_info, const Guid& kind, const Guid& class_id) {
    try {
        callback.RegisterExtension(module_info, kind, class_id, VWSdk::kRegisterDefault);
    } catch (...) {
        // A refused registration is the host's decision; the others still go ahead.
    }
}

// The comma fold runs left to right, so commands register in the order SyncCommands lists them.
template <class... Commands>
void RegisterCommands(CommandList<Commands...>, IHostCallback& callback, VWSdk::ModuleInfo module_info) {
    (Register(callback, module_info, VWSdk::kMenuCommandExtensionKind, Commands::kClassId), ...);
}

// Stores a new Extension in the slot when it is the one requested.
template <class Extension>
void CreateIfRequested(const Guid& requested_id, IVWUnknown*& slot, IHostCallback* callback, int32_t& result) {
    // The fold calls this for each listed class, so a mismatch must leave slot and result
    // untouched to preserve what a matching class stored.
    if (!VWSdk::SameGuid(requested_id, Extension::kClassId)) return;
    // A failed allocation yields null here instead of throwing, and is reported through result.
    Extension* object = new (std::nothrow) Extension(callback);
    slot = object;
    if (object == nullptr) result = kModuleFailure;
}

template <class... Commands>
void CreateCommand(CommandList<Commands...>, const Guid& requested_id, IVWUnknown*& slot, IHostCallback* callback,
                   int32_t& result) {
    (CreateIfRequested<Commands>(requested_id, slot, callback, result), ...);
}

template <class Command>
void ReleaseCommandIfRequested(const Guid& requested_id, IVWUnknown*& slot, int32_t& result) {
    if (!VWSdk::SameGuid(requested_id, Command::kClassId)) return;
    // The cast gives null for an empty slot or an object of another class, so neither is deleted.
    // Deleting through the concrete type is needed because SyncMenuCommand's destructor is
    // protected.
    if (auto* command = dynamic_cast<Command*>(slot)) {
        delete command;
        slot = nullptr;
    }
    result = kModuleFailure;
}

template <class... Commands>
void ReleaseCommand(CommandList<Commands...>, const Guid& requested_id, IVWUnknown*& slot, int32_t& result) {
    (ReleaseCommandIfRequested<Commands>(requested_id, slot, result), ...);
}

}  // namespace

int32_t RegisterSyncExtensions(IHostCallback* callback, VWSdk::ModuleInfo module_info) {
    if (callback == nullptr) return kModuleOk;
    RegisterCommands(SyncCommands{}, *callback, module_info);
    Register(*callback, module_info, VWSdk::kObjUpdateSupportExtensionKind, CSyncUpdateSupport::kClassId);
    return kModuleOk;
}

int32_t CreateSyncExtension(const Guid& requested_id, IVWUnknown** slot, IHostCallback* callback) {
    if (slot == nullptr) return kModuleFailure;
    // The slot is written on every path, so that a refused request never
    // leaves the host's previous pointer looking like a new object.
    *slot = nullptr;
    int32_t result = kModuleOk;
    CreateCommand(SyncCommands{}, requested_id, *slot, callback, result);
    CreateIfRequested<CSyncUpdateSupport>(requested_id, *slot, callback, result);
    // An unknown identifier matches no class, leaving a null slot with kModuleOk, which becomes a
    // failure here.
    if (*slot == nullptr && result == kModuleOk) result = kModuleFailure;
    return result;
}

int32_t ReleaseSyncExtension(const Guid& requested_id, IVWUnknown** slot) {
    IVWUnknown* no_object = nullptr;
    // With a null slot address, held refers to the local null pointer; otherwise it aliases the
    // host's own pointer, so nulling held clears the host's slot.
    IVWUnknown*& held = slot != nullptr ? *slot : no_object;

    int32_t result = kModuleOk;
    ReleaseCommand(SyncCommands{}, requested_id, held, result);
    if (VWSdk::SameGuid(requested_id, CSyncUpdateSupport::kClassId)) {
        if (auto* update_support = dynamic_cast<CSyncUpdateSupport*>(held)) {
            delete update_support;
            held = nullptr;
            return result;
        }
        return result == kModuleOk ? kModuleFailure : result;
    }
    return result;
}

}  // namespace RGSyncVW2026
