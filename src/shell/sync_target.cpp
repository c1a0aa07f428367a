#include "shell/sync_target.h"

#include <optional>

#include "sync/controller_access.h"
#include "sync/sync_controller.h"

namespace RGSyncVW2026 {
namespace {

// Set only by tests, on the main thread.
ISyncTarget* g_override = nullptr;
bool g_retired = false;

// What a retired module's commands and notifications reach.
class RetiredSyncTarget final : public ISyncTarget {
public:
    void StartSync() override {}
    void StopSync() override {}
    void ResetSync() override {}
    void ShowSyncLog() override {}
    void OnDocumentOpened() override {}
    void OnDocumentActivated() override {}
    void OnDocumentClosed() override {}
    void OnDocumentSaved() override {}
    void OnDrawingEdited(const std::string&) override {}
    void OnFocusGained() override {}
    void OnFocusLost() override {}
    void OnIdle() override {}
};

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
    if (g_override != nullptr) return *g_override;
    if (g_retired) {
        static RetiredSyncTarget retired;
        return retired;
    }
    // Made over the controller of the moment: unloading the module destroys
    // the controller (ShutdownSyncController), and a later call makes a new one.
    static std::optional<ControllerSyncTarget> target;
    RGSync::SyncController& controller = RGSync::GetSyncController();
    if (!target || &target->Controller() != &controller) target.emplace(controller);
    return *target;
}

void RetireSyncTarget() { g_retired = true; }
void ReopenSyncTarget() { g_retired = false; }

// Scopes may nest: each remembers the one it replaced, so they have to end in reverse order of
// their creation.
ScopedSyncTargetOverride::ScopedSyncTargetOverride(ISyncTarget& target) noexcept : previous_(g_override) {
    g_override = &target;
}

ScopedSyncTargetOverride::~ScopedSyncTargetOverride() { g_override = previous_; }

}  // namespace RGSyncVW2026
