/*
 * Picks the one sentence shown to the user for an HTTP error status. Statuses with a meaning of
 * their own are tested first, and what remains gets the sentence of the operation that failed.
 */
#include "service/sync_errors.h"

namespace RGSync {

namespace {

std::string FallbackMessage(SyncOperation operation) {
    switch (operation) {
        case SyncOperation::StartSession:
            return "Could not start synchronization.";
        case SyncOperation::CloseSession:
            return "Could not close the sync session.";
        case SyncOperation::FieldCatalog:
            return "Could not update the Vectorworks field list.";
        case SyncOperation::SendChanges:
            return "Could not send the Vectorworks changes.";
        case SyncOperation::SaveChanges:
            return "Could not save the Vectorworks changes.";
        case SyncOperation::CheckApply:
            return "Could not check for shared show changes.";
        case SyncOperation::DownloadApply:
            return "Could not download shared show changes.";
        case SyncOperation::ConfirmApply:
            return "Could not confirm the applied changes.";
    }
    // Reached only by a value outside the enumerators, which the enum's int32_t can hold.
    return "Could not complete synchronization.";
}

}  // namespace

std::string MessageForServiceStatus(SyncOperation operation, uint32_t status) {
    if (status == 401 || status == 403) {
        return "The API key was rejected. Reconnect this document in Rigbinder.";
    }
    // Only for the start of a session: a 404 while sending changes falls through to "Could not
    // send the Vectorworks changes."
    if (status == 404 && operation == SyncOperation::StartSession) {
        return "The linked show is no longer available.";
    }
    if (status == 426) {
        return "Update the Vectorworks plugin before syncing.";
    }
    if (status >= 500) {
        return "The sync service is temporarily unavailable.";
    }
    // Handshake also gets here, passing 200 for an answer that was cut short.
    return FallbackMessage(operation);
}

}  // namespace RGSync
