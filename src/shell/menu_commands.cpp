#include "shell/menu_commands.h"

#include "shell/sync_target.h"

namespace Extensions {
namespace {

using RGSyncVW2026::ISyncTarget;

// The controller's commands report their own problems to the user. What can
// still fail here (creating the controller, a host call that raises) must
// not reach the host's menu handling, which has no way to deal with it.
void Forward(void (ISyncTarget::*operation)()) noexcept {
    try {
        (RGSyncVW2026::ObtainSyncTarget().*operation)();
    } catch (...) {
    }
}

}  // namespace

void CStartSync_EventSink::DoInterface() { Forward(&ISyncTarget::StartSync); }

void CStopSync_EventSink::DoInterface() { Forward(&ISyncTarget::StopSync); }

void CResetSyncConfiguration_EventSink::DoInterface() { Forward(&ISyncTarget::ResetSync); }

void CViewSyncLog_EventSink::DoInterface() { Forward(&ISyncTarget::ShowSyncLog); }

}  // namespace Extensions
