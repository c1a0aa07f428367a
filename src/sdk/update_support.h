#pragma once

// The object-update-support extension: how a module hears about the host's
// notifications (documents opened, activated, saved and closed, drawing
// edits, application focus, idle ticks...).
//
// How a host drives it: it creates the extension with action -4 of the module
// protocol under kObjUpdateSupportExtensionKind, calls Init once with a
// context on which the extension accepts the notification codes it wants,
// and then calls HandleNotification with a context that carries one
// notification (its code and a 64-bit datum) for each of those codes. The
// extension goes back with action -5.

#include <cstdint>

#include "sdk/host_types.h"
#include "sdk/vw_unknown.h"

namespace VWSdk {

// A notification code: four ASCII characters, the first in the most
// significant byte ("AFTE" -> 0x41465445).
using NotificationCode = uint32_t;

constexpr NotificationCode MakeNotificationCode(const char (&chars)[5]) {
    return (static_cast<NotificationCode>(static_cast<unsigned char>(chars[0])) << 24) |
           (static_cast<NotificationCode>(static_cast<unsigned char>(chars[1])) << 16) |
           (static_cast<NotificationCode>(static_cast<unsigned char>(chars[2])) << 8) |
           static_cast<NotificationCode>(static_cast<unsigned char>(chars[3]));
}

// What the host passes to Init and HandleNotification. Valid only during
// that call.
class IObjUpdateSupportContext {
public:
    // Init: asks the host to send notifications with this code.
    virtual void AcceptNotification(NotificationCode code) = 0;
    // HandleNotification: the notification being delivered. Leaves both
    // arguments as they are when the context carries none.
    virtual void ReadNotification(NotificationCode& code, uint64_t& data) = 0;

protected:
    ~IObjUpdateSupportContext() = default;
};

// Slots: 1 deleting destructor, 2 AddRef, 3 Release, then 4 to 20 below. An
// extension implements Init and HandleNotification; the others have the
// plain behaviour given here, and FinalRelease comes from VCOMImmediateImpl.
class IObjUpdateSupport : public IVWUnknown {
public:
    // 4: called once after creation; context may be null.
    virtual void Init(IObjUpdateSupportContext* context) = 0;
    // 5 and 6: an object the extension watches changed or went away.
    virtual void OnObjectChanged(ObjectHandle) {}
    virtual void OnObjectRemoved(ObjectHandle) {}
    // 7: the order among extensions that get the same notification; 0 plain.
    virtual int32_t GetPriority() { return 0; }
    // 8: one notification accepted in Init; context may be null.
    virtual void HandleNotification(IObjUpdateSupportContext* context) = 0;
    // 9: the object type the extension watches (ObjectTypes); 0 none.
    virtual int16_t GetWatchedObjectType() { return 0; }
    // 10 to 14: which object-level events the extension wants.
    virtual bool WantsObjectChanges() { return false; }
    virtual bool WantsObjectRemovals() { return false; }
    virtual bool WantsUndoEvents() { return false; }
    virtual bool WantsSelectionEvents() { return false; }
    virtual bool WantsToolEvents() { return false; }
    // 15 and 16
    virtual void OnUndoRedo(bool) {}
    virtual void OnSelectionChanged() {}
    // 17: true when the extension regenerates the object itself.
    virtual bool HandlesRegeneration(ObjectHandle) { return false; }
    // 18: milliseconds the host waits before regenerating; 0 none.
    virtual int32_t GetRegenerationDelay() { return 0; }
    // 19: the host is quitting.
    virtual void OnHostShutdown() {}
    // 20: the final-release step, run when the last reference goes.
    virtual void FinalRelease() = 0;
};

}  // namespace VWSdk
