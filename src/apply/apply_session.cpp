#include "apply/apply_session.h"

namespace RGSync {

void ApplySession::NotifyObjectChanged(VWSdk::ObjectHandle object) noexcept {
    try {
        if (!notifier_queried_) {
            notifier_queried_ = true;
            notifier_ = VWSdk::AcquireComponent<VWSdk::IObjectChangeNotifier>(host_);
        }
        if (notifier_) notifier_->NotifyObjectChanged(object);
    } catch (...) {
        // The notification is a courtesy to the host's listeners; the change
        // itself is already in the drawing and verified.
    }
}

}  // namespace RGSync
