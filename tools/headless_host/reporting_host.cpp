#include "headless_host/reporting_host.h"

namespace RGSyncHeadless {

int32_t ReportingHost::ReportingInterface::RunModalDialog(VWSdk::DialogId dialog,
                                                          const VWSdk::DialogEventHandler& handler) {
    // What the plug-in showed before the dialog is reported first; the
    // dialog itself once it has closed, also when the handler throws.
    struct AfterDialog {
        const std::function<void()>& report;
        ~AfterDialog() {
            try {
                if (report) report();
            } catch (...) {
                // Reporting never changes how the dialog ended.
            }
        }
    };
    if (around_dialog_) around_dialog_();
    AfterDialog after{around_dialog_};
    return inner_.Interface().RunModalDialog(dialog, handler);
}

}  // namespace RGSyncHeadless
