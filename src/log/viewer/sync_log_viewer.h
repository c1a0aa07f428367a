#pragma once

#include <string>

#include "sdk/interface_service.h"

namespace RGSync {

inline constexpr const char* kSyncLogDialogTitle = "Rigbinder Sync Log";
inline constexpr const char* kSyncLogDialogIntro =
    "Recent Rigbinder sync messages for this Vectorworks session.";
inline constexpr int32_t kSyncLogIntroItem = 4;
inline constexpr int32_t kSyncLogTextItem = 5;

// Shows `log_text` (FormatSyncLog) in a modal dialog with one Close button:
// an introductory line above a large edit field holding the text. Nothing is
// read back. False when the host cannot create the dialog; the caller then
// shows the text another way.
bool ShowSyncLogDialog(VWSdk::IInterfaceService& ui, const std::string& log_text);

}  // namespace RGSync
