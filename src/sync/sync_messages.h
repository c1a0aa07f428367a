#pragma once

#include <string_view>

namespace RGSync {

// The controller's sentences to the user and the names it stores under.

inline constexpr std::string_view kFailurePrefix = "Rigbinder Sync: ";
inline constexpr std::string_view kUnexpectedFailureMessage =
    "Rigbinder Sync: Synchronization stopped unexpectedly.";
inline constexpr std::string_view kSetupIncompleteMessage = "Rigbinder Sync: Setup is incomplete.";
inline constexpr std::string_view kInvalidApiKeyMessage = "Rigbinder Sync: The API key is invalid.";
inline constexpr std::string_view kCopiedDocumentMessage =
    "Rigbinder Sync: Copied document detected. Start Sync to reconnect it.";
inline constexpr std::string_view kStartedMessage = "Rigbinder Sync started.";
inline constexpr std::string_view kStoppedMessage = "Rigbinder Sync stopped.";
inline constexpr std::string_view kResetMessage = "Rigbinder Sync settings reset.";
inline constexpr std::string_view kDocumentChangedMessage =
    "Rigbinder Sync canceled because the document or settings changed.";
inline constexpr std::string_view kReconnectedMessage = "Rigbinder Sync reconnected to the desktop app.";
inline constexpr std::string_view kInventoryReadyMessage =
    "Rigbinder Sync: Revision inventory is ready for review in Rigbinder.";
inline constexpr std::string_view kNeedsReviewMessage =
    "Rigbinder Sync: Some changes need review in Rigbinder.";
inline constexpr std::string_view kNotAppliedMessage =
    "Rigbinder Sync: Some changes could not be applied. Review Sync Status in Rigbinder.";
// Shown once per document and session when the stored fixture states could
// not be read; the run then reports every Lighting Device in full.
inline constexpr std::string_view kUnreadableTableMessage =
    "Rigbinder Sync: The saved sync state of this document could not be read. "
    "Every Lighting Device will be reported again.";

inline constexpr std::string_view kApiKeyPromptLabel = "Rigbinder API Key";

inline constexpr std::string_view kPendingApplyAckPrefix = "pending_apply_ack";
inline constexpr std::string_view kCatalogEpochSetting = "known_field_catalog_last_sync_epoch";

}  // namespace RGSync
