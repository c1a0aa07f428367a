/*
 * Checks how an HTTP status is turned into the one sentence shown to the user. Some statuses have
 * a fixed sentence whatever the operation; the others fall back to a sentence of the operation
 * that was running. Both tables compare exact wording, so a change of text has to be made here as
 * well.
 */
#include "service/sync_errors.h"

#include <gtest/gtest.h>

#include <string>

namespace RGSync {
namespace {

struct StatusCase {
    SyncOperation operation;
    uint32_t status;
    std::string message;
};

const std::string kApiKey = "The API key was rejected. Reconnect this document in Rigbinder.";
const std::string kUpdate = "Update the Vectorworks plugin before syncing.";
const std::string kUnavailable = "The sync service is temporarily unavailable.";

TEST(MessageForServiceStatusTest, PicksTheFirstMatchingRule) {
    // For 404 only the start of a session has a sentence of its own here; DownloadApply and
    // CloseSession get their fallback. 499 stands right below the 5xx range, whose first and last
    // values 500 and 599 are covered too.
    const StatusCase cases[] = {
        {SyncOperation::ConfirmApply, 403, kApiKey},
        {SyncOperation::StartSession, 401, kApiKey},
        {SyncOperation::StartSession, 404, "The linked show is no longer available."},
        {SyncOperation::DownloadApply, 404, "Could not download shared show changes."},
        {SyncOperation::CloseSession, 404, "Could not close the sync session."},
        {SyncOperation::FieldCatalog, 426, kUpdate},
        {SyncOperation::StartSession, 426, kUpdate},
        {SyncOperation::SendChanges, 500, kUnavailable},
        {SyncOperation::SendChanges, 502, kUnavailable},
        {SyncOperation::SendChanges, 599, kUnavailable},
        {SyncOperation::StartSession, 503, kUnavailable},
        {SyncOperation::SendChanges, 499, "Could not send the Vectorworks changes."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageForServiceStatus(c.operation, c.status), c.message)
            << "operation " << static_cast<int>(c.operation) << " status " << c.status;
    }
}

TEST(MessageForServiceStatusTest, OtherClientErrorsGiveTheFallbackOfTheOperation) {
    // The values cast from 8 and -1 match none of the operations listed before them, which
    // exercises the generic sentence.
    const std::pair<SyncOperation, std::string> fallbacks[] = {
        {SyncOperation::StartSession, "Could not start synchronization."},
        {SyncOperation::CloseSession, "Could not close the sync session."},
        {SyncOperation::FieldCatalog, "Could not update the Vectorworks field list."},
        {SyncOperation::SendChanges, "Could not send the Vectorworks changes."},
        {SyncOperation::SaveChanges, "Could not save the Vectorworks changes."},
        {SyncOperation::CheckApply, "Could not check for shared show changes."},
        {SyncOperation::DownloadApply, "Could not download shared show changes."},
        {SyncOperation::ConfirmApply, "Could not confirm the applied changes."},
        {static_cast<SyncOperation>(8), "Could not complete synchronization."},
        {static_cast<SyncOperation>(-1), "Could not complete synchronization."},
    };
    // None of these 4xx codes has a sentence of its own, so each is tried with each of the ten
    // entries, sixty checks in total.
    for (const uint32_t status : {400u, 402u, 405u, 409u, 410u, 429u}) {
        for (const auto& [operation, message] : fallbacks) {
            EXPECT_EQ(MessageForServiceStatus(operation, status), message)
                << "operation " << static_cast<int>(operation) << " status " << status;
        }
    }
}

TEST(UserFacingSyncErrorTest, CarriesItsSentenceAsAStandardException) {
    // Caught through the base class: the type has to derive from std::exception for what() to
    // reach callers that know nothing else about it.
    try {
        throw UserFacingSyncError("The connection timed out.");
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "The connection timed out.");
    }
}

}  // namespace
}  // namespace RGSync
