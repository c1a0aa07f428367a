/*
 * Gives the shell one place to reach the sync controller through, with a slot that tests can fill
 * with another target. ControllerSyncTarget passes each call straight on, while ObtainSyncTarget
 * picks the override or a cached wrapper around the current controller.
 */
#include "shell/sync_target.h"

#include <optional>

#include "sync/controller_access.h"
#include "sync/sync_controller.h"

namespace RGSyncVW2026 {
namespace {

// Set only by tests, on the main thread.
ISyncTarget* g_override = nullptr;

}  // namespace

void ControllerSyncTarget::StartSync() { controller_.StartSync(); }
void ControllerSyncTarget::StopSync() { controller_.StopSync(); }
void ControllerSyncTarget::ResetSync() { controller_.ResetSync(); }
void ControllerSyncTarget::ShowSyncLog() { controller_.Host().ShowSyncLog(); }
void ControllerSyncTarget::OnDocumentOpened() { controller_.OnDocumentOpened(); }
void ControllerSyncTarget::OnDocumentActivated() { controller_.OnDocumentActivated(); }
void ControllerSyncTarget::OnDocumentClosed() { controller_.OnDocumentClosed(); }
void ControllerSyncTarget::OnDocumentSaved() { controller_.OnDocumentSaved(); }
void ControllerSyncTarget::OnDrawingEdited(const std::string& trigger) { controller_.OnDrawingEdited(trigger); }
void ControllerSyncTarget::OnFocusGained() { controller_.OnFocusGained(); }
void ControllerSyncTarget::OnFocusLost() { controller_.OnFocusLost(); }
void ControllerSyncTarget::OnIdle() { controller_.OnIdle(); }

ISyncTarget& ObtainSyncTarget() {
    // Tested before GetSyncController(), so an installed override also keeps the controller from
    // being created.
    if (g_override != nullptr) return *g_override;
    // Made over the controller of the moment: unloading the module destroys
    // the controller (ShutdownSyncController), and a later call makes a new one.
    static std::optional<ControllerSyncTarget> target;
    RGSync::SyncController& controller = RGSync::GetSyncController();
    // The wrapper holds a reference, which cannot be rebound, so a controller at another address
    // needs a newly built wrapper.
    if (!target || &target->Controller() != &controller) target.emplace(controller);
    return *target;
}

// Scopes may nest: each remembers the one it replaced, so they have to end in reverse order of
// their creation.
ScopedSyncTargetOverride::ScopedSyncTargetOverride(ISyncTarget& target) noexcept : previous_(g_override) {
    g_override = &target;
}

ScopedSyncTargetOverride::~ScopedSyncTargetOverride() { g_override = previous_; }

}  // namespace RGSyncVW2026
