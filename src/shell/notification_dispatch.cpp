/*
 * Turns a host notification code into one call on the sync target, using the kHandledNotifications
 * table. The first entry with the same code decides the action, and only a focus change looks at
 * the datum. For example, "Pste" maps to kDrawingEdited and so ends in OnDrawingEdited("vw_edit").
 */
#include "shell/notification_dispatch.h"

#include "shell/sync_target.h"

namespace RGSyncVW2026 {

void DispatchNotification(ISyncTarget& target, VWSdk::NotificationCode code, uint64_t data) {
    for (const HandledNotification& entry : kHandledNotifications) {
        if (entry.code != code) continue;
        switch (entry.action) {
        case NotificationAction::kDocumentActivated:
            target.OnDocumentActivated();
            break;
        case NotificationAction::kDocumentOpened:
            target.OnDocumentOpened();
            break;
        case NotificationAction::kDocumentClosed:
            target.OnDocumentClosed();
            break;
        case NotificationAction::kDocumentSaved:
            target.OnDocumentSaved();
            break;
        case NotificationAction::kFocusChanged:
            if (data == kFocusLostDatum) {
                target.OnFocusLost();
            } else {
                target.OnFocusGained();
            }
            break;
        case NotificationAction::kDrawingEdited:
            target.OnDrawingEdited(kDrawingEditTrigger);
            break;
        case NotificationAction::kIdle:
            target.OnIdle();
            break;
        }
        // Leaving after the first match means that a code entered twice in the table would still
        // cause only one call.
        return;
    }
}

}  // namespace RGSyncVW2026
