/*
 * Lays out and runs the modal dialog that shows the sync log, with the text placed below its
 * introduction.
 */
#include "log/viewer/sync_log_viewer.h"

namespace RGSync {

bool ShowSyncLogDialog(VWSdk::IInterfaceService& ui, const std::string& log_text) {
    const VWSdk::DialogId dialog = ui.CreateModalDialog(kSyncLogDialogTitle, "Close", "");
    if (dialog == VWSdk::kNoDialog) return false;

    ui.AddStaticText(dialog, kSyncLogIntroItem, kSyncLogDialogIntro, 90);
    ui.PlaceFirst(dialog, kSyncLogIntroItem);
    ui.AddEditText(dialog, kSyncLogTextItem, log_text, 110, 18);
    ui.PlaceBelow(dialog, kSyncLogTextItem, kSyncLogIntroItem);
    // Returns only after the dialog closes, so the items are added first.
    ui.RunModalDialog(dialog, [](int32_t) {});
    return true;
}

}  // namespace RGSync
