#include <string>

#include "sync/sync_controller.h"

namespace RGSync {

bool SyncController::OpenOrActivate(const std::string& run_trigger, const std::string& ready_trigger) {
    const DocumentCallback callback(*this);
    schedule_.local_edits_pending = false;
    schedule_.document_ready = false;
    schedule_.adoption_in_progress = false;
    // A run still in flight now counts as one during which the document changed.
    ++schedule_.change_generation;
    ++document_entries_;
    schedule_.last_observation_at = 0;
    schedule_.focus_pull_at = 0;
    schedule_.quiet_until = 0;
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
    schedule_.quiet_until = 0;
}

void SyncController::OnDocumentSaved() {
    const DocumentCallback callback(*this);
    if (schedule_.local_edits_pending) RequestSync("document_save");
}

void SyncController::OnDrawingEdited(const std::string& trigger) {
    // Counted whatever else happens: a creation waiting for its re-check
    // learns that its fields may have been edited since it wrote them.
    ++drawing_edits_reported_;
    schedule_.focus_pull_at = 0;
    // The edit's run waits for the run in flight; an apply wait would hold
    // it for up to its whole long poll.
    EndApplyWaitEarly();
    // A reading in slices starts over: the change may have moved a device
    // from ahead of it to behind it.
    if (preparation_) preparation_->extraction->NoteDrawingChanged();
    if (schedule_.document_ready) {
        schedule_.local_edits_pending = true;
        ++schedule_.change_generation;
        QueueTrigger(trigger.empty() ? "vw_edit" : trigger);
    } else {
        // No baseline yet: the edit is covered by the baseline observation,
        // but only by one that reads the device after the edit. A run that
        // read it before (an observation read in slices, or one already on
        // the worker) is overtaken: its reading must not become the baseline.
        ++schedule_.change_generation;
        QueueTrigger("document_open_ready");
    }
}

}  // namespace RGSync
