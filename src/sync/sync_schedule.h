#pragma once

// The schedule of runs, driven by the clock alone: the single queued
// trigger, the back-off after failures, and what the idle tick starts when
// nothing is queued. It holds no host and no clock: the controller tells it
// what happened (with the time, where it matters) and asks it what to start.

#include <cstdint>
#include <optional>
#include <string>

namespace RGSync {

// The scheduling state (times in Unix seconds, 0 = never / not armed). Read
// only: SyncScheduler's functions are the only ones that change it.
struct SyncSchedule {
    bool local_edits_pending = false;   // Lighting Device edits since the last observation
    bool document_ready = false;        // a baseline run of the current document succeeded
    bool adoption_in_progress = false;  // the last handshake reported a revision adoption
    // The handshake brought another field mapping and no full observation
    // has made a baseline under it yet: until one does, every observation
    // is the refresh, in full.
    bool mapping_refresh_owed = false;
    bool has_pending_trigger = false;
    std::string pending_trigger;       // the single queued trigger
    int32_t consecutive_failures = 0;  // the back-off index
    // Bumped by document open and activation, by accepted edits and by
    // applies that ask for a reading: a result whose run began before it
    // changed is not applied, and its observation does not settle the
    // pending edits.
    uint64_t change_generation = 0;
    int64_t last_run_finished_at = 0;
    int64_t last_observation_at = 0;
    int64_t quiet_until = 0;  // the idle tick starts nothing before this time
    int64_t focus_pull_at = 0;
    int64_t retry_not_before = 0;    // back-off window end
    std::string retry_trigger;       // started by the idle tick when the window ends; empty = none
    std::string last_error_message;  // an identical failure is not shown twice in a row...
    int64_t last_error_delay = 0;    // ...with the same delay (the shown delay stays true)
};

// A failure's back-off: its delay, and whether its message is to be shown
// (false when the same failure with the same delay was shown last).
struct RetryNotice {
    int64_t delay_seconds = 0;
    bool show = false;
};

// What the schedule learns of a successful run once its result is stored.
struct FinishedRun {
    bool observed = false;             // the run observed the drawing
    bool mapping_changed = false;      // the handshake brought another field mapping
    uint64_t began_at_generation = 0;  // the change generation when the run began
    bool adoption_ended = false;       // see SyncScheduler::AdoptionReported
    // The service asked the apply wait to stay away this long for a review
    // (milliseconds; absent when it did not).
    std::optional<int32_t> review_retry_after_ms = std::nullopt;
};

class SyncScheduler {
public:
    const SyncSchedule& State() const { return state_; }

    // --- questions ---
    uint64_t ChangeGeneration() const { return state_.change_generation; }
    bool DocumentReady() const { return state_.document_ready; }
    bool EditsPending() const { return state_.local_edits_pending; }
    // After a failure every observing run is a full one.
    bool AfterFailure() const { return state_.consecutive_failures >= 1; }
    // Whether the document changed since a run began at `generation`.
    bool ChangedSince(uint64_t generation) const { return generation != state_.change_generation; }
    // Whether a request for `trigger` at `now` falls inside the back-off
    // window (and is dropped); some triggers bypass it.
    bool Drops(const std::string& trigger, int64_t now) const;
    // The trigger a run asked for as `trigger` starts as: while a mapping
    // refresh is owed, an observation that would be a delta is the refresh.
    std::string StartsAs(const std::string& trigger) const;
    // Whether focus loss at `now` reports the pending edits: only when there
    // are some and the last run finished a moment ago at least.
    bool FocusLossReports(int64_t now) const;

    // --- the queued trigger and the idle tick ---
    // Queues a trigger ("vw_edit" when empty, as StartsAs names it): it
    // replaces the queued one unless that one has a higher priority.
    void Queue(const std::string& trigger);
    // Takes the queued trigger, if any ("pending" when it has no name).
    std::optional<std::string> TakeQueued();
    // What the idle tick of an enabled document starts at `now` once the
    // queued trigger was handled, if anything: the retry the back-off
    // promised, an adoption poll, the pull after focus gain, the timer's
    // observation (not while an observation is under way), or an apply wait.
    std::optional<std::string> DueAtIdle(int64_t now, bool observation_underway);

    // --- what happened ---
    // A document was opened or activated: the schedule starts over for it,
    // and a run still in flight counts as one during which it changed.
    void DocumentSwitched();
    // The document closed: the next one is not kept quiet.
    void DocumentClosed();
    // The host reported an edit of the drawing (`trigger`, "vw_edit" when
    // empty). With a baseline it is a pending edit to report; without one,
    // the baseline observation is queued again, to read the drawing after it.
    void DrawingEdited(const std::string& trigger);
    // Focus gain at `now`: the idle tick stays quiet for a moment, then pulls.
    void FocusGained(int64_t now);
    // Start Sync: the document has no baseline until the start run succeeds.
    void Started();
    // Stop Sync and Reset: no baseline and no observation are held any more.
    void Stopped();
    // The session of the document is forgotten (Stop, Reset, document close):
    // nothing queued, no pull, no adoption and no retry is left of it.
    void SessionEnded();

    // A failure at `now`: opens the back-off window, after which the idle
    // tick starts `retry_trigger` ("timer" when empty).
    RetryNotice RunFailed(const std::string& message, const std::string& retry_trigger, int64_t now);
    // The failure's message was shown with its delay.
    void FailureShown(const std::string& message, int64_t delay_seconds);
    // A run succeeded: its failure, if one was shown, is over.
    void FailureCleared();
    // The drawing changed under a finished run: a fresh observation follows,
    // a baseline one while the document has none.
    void DocumentChangedUnderRun();
    // An apply changed the drawing in a way only a reading can report: as an
    // edit would, it is pending, and the run's own reading does not settle it.
    void AppliedDevicesNeedReading();
    // The handshake of a successful run said whether a revision adoption is
    // in progress; true when that ends one (a fresh baseline is then queued
    // by RunSucceeded).
    bool AdoptionReported(bool adoption_present);
    // The handshake brought another field mapping: the next run is a full
    // observation under it, whatever was queued, and the refresh stays owed
    // until a full observation makes a baseline.
    void MappingChanged();
    // A full observation without an adoption succeeded: the document has
    // its baseline, under the mapping it was read with.
    void BaselineMade();
    // A successful run was stored at `now`. A review window it opens while a
    // refresh is owed starts the refresh when it ends.
    void RunSucceeded(const FinishedRun& run, int64_t now);
    // An apply wait ended with nothing to apply and the service ready for
    // more: another one is queued while the document is ready and clean.
    void ApplyWaitAnswered();

private:
    SyncSchedule state_;
};

}  // namespace RGSync
