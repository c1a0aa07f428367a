#include <string>

#include "sync/sync_controller.h"

namespace RGSync {

bool SyncController::OpenOrActivate(const std::string& run_trigger, const std::string& ready_trigger) {
    const DocumentCallback callback(*this);
    schedule_.DocumentSwitched();
    // A run still in flight sees another document entered: its reading may
    // be another drawing's, so it is not one edited only by the user.
    ++document_entries_;
    // A drawing read in slices may be another document's: its run is
    // dropped, and the ready run queued below observes this one afresh.
    preparation_.reset();
    // A host call refused while the run starts (its message, say) must not
    // cost the document its baseline observation: the ready run is queued
    // whatever became of this one.
    bool started = false;
    try {
        started = RequestSync(run_trigger);
    } catch (...) {
        started = false;
    }
    QueueTrigger(ready_trigger);
    return started;
}

bool SyncController::OnDocumentOpened() {
    return OpenOrActivate("document_open", "document_open_ready");
}

bool SyncController::OnDocumentActivated() {
    return OpenOrActivate("document_activate", "document_activate_ready");
}

void SyncController::OnDocumentClosed() {
    const DocumentCallback callback(*this);
    CancelRun();
    // The closing document's session is forgotten whatever the host answers:
    // when it refuses the settings read, the cached session is the one closed.
    DocumentSyncConfig loaded;
    try {
        loaded = Document().Record();
    } catch (...) {
        loaded = DocumentSyncConfig{};
    }
    DisconnectStoredOrCached(loaded, "document_close");
    ForgetSession();
    schedule_.DocumentClosed();
}

void SyncController::OnDocumentSaved() {
    const DocumentCallback callback(*this);
    if (schedule_.EditsPending()) RequestSync("document_save");
}

void SyncController::OnDrawingEdited(const std::string& trigger) {
    // Counted whatever else happens: a creation waiting for its re-check
    // learns that its fields may have been edited since it wrote them.
    ++drawing_edits_reported_;
    // The edit's run waits for the run in flight; an apply wait would hold
    // it for up to its whole long poll.
    EndApplyWaitEarly();
    // A reading in slices starts over, and so does a catalog being
    // gathered: the change may have moved a device from ahead of it to
    // behind it.
    if (preparation_) {
        preparation_->extraction->NoteDrawingChanged();
        if (preparation_->catalog) preparation_->catalog->NoteDrawingChanged();
    }
    // A run that read the drawing before the edit is overtaken: its reading
    // neither settles the edit nor becomes the baseline.
    schedule_.DrawingEdited(trigger);
}

}  // namespace RGSync
