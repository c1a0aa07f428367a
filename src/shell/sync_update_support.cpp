#include "shell/sync_update_support.h"

#include "sdk/module_entry.h"
#include "shell/notification_dispatch.h"
#include "shell/sync_target.h"

namespace RGSyncVW2026 {

void CSyncUpdateSupport::Init(VWSdk::IObjUpdateSupportContext* context) {
    if (context == nullptr) return;
    try {
        for (const HandledNotification& entry : kHandledNotifications) context->AcceptNotification(entry.code);
    } catch (...) {
        // The host's context failed; the codes accepted so far stay accepted.
    }
}

void CSyncUpdateSupport::HandleNotification(VWSdk::IObjUpdateSupportContext* context) {
    const VWSdk::ScopedHostCallback current(host_callback_);
    if (context == nullptr) return;
    try {
        VWSdk::NotificationCode code = 0;
        uint64_t data = 0;
        context->ReadNotification(code, data);
        ISyncTarget& target = ObtainSyncTarget();
        DispatchNotification(target, code, data);
    } catch (...) {
        // A notification handler has nobody to report to: the controller
        // shows its own failures, anything else is dropped here.
    }
}

}  // namespace RGSyncVW2026
