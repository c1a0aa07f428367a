#pragma once

// What the menu commands and the drawing-change notifications drive: the
// operations of the process-wide SyncController they call, and the host's
// sync log. The shell reaches them through ObtainSyncTarget(), which by
// default obtains the process-wide controller (creating it, and the host
// adapter, on first use). Tests put a recording target in its place.

#include <string>

namespace RGSync {
class SyncController;
}

namespace RGSyncVW2026 {

class ISyncTarget {
public:
    virtual ~ISyncTarget() = default;

    // Menu commands.
    virtual void StartSync() = 0;
    virtual void StopSync() = 0;
    virtual void ResetSync() = 0;
    virtual void ShowSyncLog() = 0;

    // Notifications.
    virtual void OnDocumentOpened() = 0;
    virtual void OnDocumentActivated() = 0;
    virtual void OnDocumentClosed() = 0;
    virtual void OnDocumentSaved() = 0;
    virtual void OnDrawingEdited(const std::string& trigger) = 0;
    virtual void OnFocusGained() = 0;
    virtual void OnFocusLost() = 0;
    virtual void OnIdle() = 0;
};

// Forwards every operation to one controller; ShowSyncLog goes to the
// controller's host interface.
class ControllerSyncTarget final : public ISyncTarget {
public:
    explicit ControllerSyncTarget(RGSync::SyncController& controller) : controller_(controller) {}

    RGSync::SyncController& Controller() const { return controller_; }

    void StartSync() override;
    void StopSync() override;
    void ResetSync() override;
    void ShowSyncLog() override;
    void OnDocumentOpened() override;
    void OnDocumentActivated() override;
    void OnDocumentClosed() override;
    void OnDocumentSaved() override;
    void OnDrawingEdited(const std::string& trigger) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnIdle() override;

private:
    RGSync::SyncController& controller_;
};

// The target of the shell: the installed override, or else the process-wide
// controller from GetSyncController() (created on the first call); while the
// module is retired, a target that does nothing. May throw when the
// controller cannot be created.
ISyncTarget& ObtainSyncTarget();

// Once the module is shut down (plugin_module_deinit), a command or a
// notification that still arrives must not create the engine again: on
// Windows the library's unloading would then have to stop it under the
// loader lock. RetireSyncTarget makes ObtainSyncTarget give a target that
// does nothing; ReopenSyncTarget undoes it when the host enters the module
// again (plugin_module_main). Main thread only.
void RetireSyncTarget();
void ReopenSyncTarget();

// Installs `target` as the shell's target for the lifetime of the scope (for
// tests); the previous one comes back afterwards.
class ScopedSyncTargetOverride {
public:
    explicit ScopedSyncTargetOverride(ISyncTarget& target) noexcept;
    ~ScopedSyncTargetOverride();
    ScopedSyncTargetOverride(const ScopedSyncTargetOverride&) = delete;
    ScopedSyncTargetOverride& operator=(const ScopedSyncTargetOverride&) = delete;

private:
    ISyncTarget* previous_;
};

}  // namespace RGSyncVW2026
