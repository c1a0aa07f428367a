#pragma once

// The host notifications the plug-in listens to, and what each one asks of
// the sync controller. The table order is the order in which the codes are
// accepted.

#include <array>
#include <cstdint>

#include "sdk/update_support.h"

namespace RGSyncVW2026 {

class ISyncTarget;

enum class NotificationAction {
    kDocumentActivated,
    kDocumentOpened,
    kDocumentClosed,
    kDocumentSaved,
    kFocusChanged,  // the datum says which way: 1 lost, anything else gained
    kDrawingEdited,
    kIdle,
};

struct HandledNotification {
    VWSdk::NotificationCode code;
    NotificationAction action;
};

// The trigger of every drawing edit.
inline constexpr const char* kDrawingEditTrigger = "vw_edit";

// The datum of an application-focus notification when focus was lost.
inline constexpr uint64_t kFocusLostDatum = 1;

inline constexpr std::array<HandledNotification, 16> kHandledNotifications{{
    {VWSdk::MakeNotificationCode("DOCC"), NotificationAction::kDocumentActivated},
    {VWSdk::MakeNotificationCode("dcop"), NotificationAction::kDocumentOpened},
    {VWSdk::MakeNotificationCode("DCLS"), NotificationAction::kDocumentClosed},
    {VWSdk::MakeNotificationCode("dcps"), NotificationAction::kDocumentSaved},
    {VWSdk::MakeNotificationCode("AppA"), NotificationAction::kFocusChanged},
    {VWSdk::MakeNotificationCode("APSD"), NotificationAction::kDocumentClosed},
    {VWSdk::MakeNotificationCode("Edit"), NotificationAction::kDrawingEdited},
    {VWSdk::MakeNotificationCode("Ratt"), NotificationAction::kDrawingEdited},
    {VWSdk::MakeNotificationCode("Rdet"), NotificationAction::kDrawingEdited},
    {VWSdk::MakeNotificationCode("RfdC"), NotificationAction::kDrawingEdited},
    {VWSdk::MakeNotificationCode("RfvC"), NotificationAction::kDrawingEdited},
    {VWSdk::MakeNotificationCode("Pste"), NotificationAction::kDrawingEdited},
    {VWSdk::MakeNotificationCode("Udee"), NotificationAction::kDrawingEdited},
    {VWSdk::MakeNotificationCode("PObj"), NotificationAction::kDrawingEdited},
    {VWSdk::MakeNotificationCode("PlUp"), NotificationAction::kDrawingEdited},
    {VWSdk::MakeNotificationCode("AFTE"), NotificationAction::kIdle},
}};

// Calls the target's operation for `code` (with `data` for focus changes); a
// code outside the table does nothing. Exceptions of the target pass through.
void DispatchNotification(ISyncTarget& target, VWSdk::NotificationCode code, uint64_t data);

}  // namespace RGSyncVW2026
