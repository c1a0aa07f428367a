#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/apply_result.h"
#include "host/ivw_host.h"
#include "service/cancellation_flag.h"
#include "state/document_scope.h"
#include "state/document_sync_config.h"
#include "sync/background_tasks.h"
#include "sync/device_ledger.h"
#include "sync/acknowledgement_ledger.h"
#include "sync/parked_apply.h"
#include "sync/run_executor.h"
#include "sync/sync_clock.h"
#include "sync/sync_run.h"
#include "sync/sync_schedule.h"

namespace RGSync {

// A run whose input is being gathered: the drawing is read in slices across
// idle ticks, then the field catalog when it is due, and the worker starts
// once every device is read.
struct RunInPreparation {
    SyncRunInput input;
    std::unique_ptr<LightingDeviceExtraction> extraction;
    std::unique_ptr<FieldCatalogGathering> catalog;  // when the catalog is due
    bool extraction_read = false;
};

// The longest a host callback reads the drawing, counted from the callback's
// start: inside one frame (16.7 ms at 60 Hz) with room for the device that
// ends a slice, yet few enough slices that an edit reaches the service soon
// (a drawing of 20,000 devices takes about a dozen idle ticks).
inline constexpr std::chrono::milliseconds kExtractionSliceBudget{10};

// Closes the service session of a configuration; may throw, failures are ignored.
using DisconnectFunction = std::function<void(const DocumentSyncConfig& config, const std::string& reason)>;
// The same, ending early once `stop` is raised (the controller raises it when
// it is destroyed and the disconnect has had its grace period).
using StoppableDisconnectFunction = std::function<void(
    const DocumentSyncConfig& config, const std::string& reason, const CancellationFlag& stop)>;

struct SyncControllerOptions {
    const SyncClock* clock = nullptr;  // the system clocks when null
    SyncRunSteps run_steps;            // the service part of a run; the sync service client when empty
    DisconnectFunction disconnect;     // the sync service client's Disconnect when empty
    // Called on the worker thread right after it posted its result (outside
    // the controller's lock). Lets tests wait for a run without guessing.
    std::function<void()> on_result_posted;
    // Runs the worker job of each run; a thread per run when null. The
    // controller joins it before it is destroyed.
    std::shared_ptr<RunExecutor> executor;
};

// The sync engine of one process: lifecycle commands, triggers and the idle
// schedule, the worker thread of the current run, the main-thread processing
// of finished runs with the apply hand-off, and document events. Every
// operation except the worker's posting runs on the host's main thread. It
// reaches the host only through IVWHost.
class SyncController {
public:
    explicit SyncController(IVWHost& host, SyncControllerOptions options = {});
    ~SyncController();
    SyncController(const SyncController&) = delete;
    SyncController& operator=(const SyncController&) = delete;

    IVWHost& Host() { return host_; }

    // --- lifecycle (menu commands; they never throw) ---
    void StartSync();
    void StopSync();
    void ResetSync();
    void DisconnectInBackground(const DocumentSyncConfig& config, const std::string& reason);

    // --- triggers and idle ticks ---
    // Starts a run of `trigger` ("manual" when empty) now, or queues it
    // behind the run under way; dropped inside the back-off window.
    bool RequestSync(const std::string& trigger);
    void OnIdle();
    void OnFocusGained();
    void OnFocusLost();
    // Collects and processes the finished run, if any (the idle tick does
    // too); false when there was none or it failed.
    bool CollectRunResult();

    // --- the main-thread halves of a run, which the benches time alone ---
    // Prepares a run of `trigger` and launches its worker (RequestSync
    // decides whether it may start now).
    bool BeginSyncRun(const std::string& trigger);
    // Applies, stores and schedules what a finished run brought; `given` is
    // the completed apply of a parked run.
    bool ProcessRunResult(SyncRunResult result, std::optional<ApplyResult> given);

    // --- document events ---
    bool OnDocumentOpened();
    bool OnDocumentActivated();
    void OnDocumentClosed();
    void OnDocumentSaved();
    void OnDrawingEdited(const std::string& trigger);

    // --- read-only views (tests, diagnostics) ---
    const SyncSchedule& Schedule() const { return schedule_.State(); }
    const std::optional<DocumentSyncConfig>& CachedConfig() const { return cached_config_; }
    const std::optional<ParkedApply>& CurrentPendingApply() const { return pending_apply_; }
    uint64_t CancelGeneration() const { return cancel_generation_; }
    const KeptAcknowledgements& KeptAcks() const { return acks_.Kept(); }
    bool RunInProgress() const;
    bool RunBeingPrepared() const { return preparation_.has_value(); }

private:
    friend void RunSync(SyncController& controller, SyncRunInput input);

    void QueueTrigger(const std::string& trigger);
    // Opens the back-off window after a failure; when it ends, the idle tick
    // starts a run with retry_trigger (the failed run's trigger).
    void ScheduleRetry(const std::string& message, const std::string& retry_trigger = "timer");
    // Re-checks the parked apply when its poll is due; once nothing waits,
    // processes its run.
    void ContinuePendingApply();

    // Asks for the connection when the drawing has none complete; false
    // when the user gave none.
    bool EnsureConnectionSettings();
    // Stop, Reset and document close: the run in flight, the one being
    // prepared and the parked apply are dropped.
    void CancelRun();
    void RefreshCachedConfig(const DocumentSyncConfig& config);
    // Reads the next slice of the run being prepared, within what is left of
    // the slice budget of the host callback that began at `callback_start`;
    // launches the worker after the last one. False when a failure ended the
    // preparation (it is then scheduled for a retry).
    bool ContinueRunPreparation(std::chrono::steady_clock::time_point callback_start);
    void LaunchWorker(SyncRunInput input);

    int64_t Now() const { return clock_.UnixSeconds(); }
    // An observing run is being prepared, is in flight, or has a result not
    // yet collected.
    bool ObservationUnderway() const;
    void PostRunResult(SyncRunResult result);
    // Keeps a reference for the next worker to drop: freeing a baseline of
    // 20,000 states takes the main thread several milliseconds.
    void RetireBaseline(SharedFixtureBaseline baseline);
    // Raises the current run's flags (both: the apply wait in flight listens
    // only to its own). Called with mutex_ held.
    void CancelCurrentRunLocked();
    // Ends the apply wait of the run in flight, if any, so that a queued edit
    // run can start at the next idle tick.
    void EndApplyWaitEarly();
    void ForgetSession();
    bool OpenOrActivate(const std::string& run_trigger, const std::string& ready_trigger);
    void DisconnectStoredOrCached(const DocumentSyncConfig& loaded, const std::string& reason);
    // Tells once per document that its stored fixture states could not be read.
    void ReportUnreadableTable(const SyncRunInput& input);
    bool ProcessDocumentChange(const SyncRunResult& result);
    // Whether a run during which the document changed saw only drawing
    // edits, and keeps what its reading found of its instructions' targets.
    bool EditedDuringRunOnly(const SyncRunResult& result) const;
    // Such a run: each instruction whose target is still as the reading
    // found it is carried out, the others are deferred as for a document
    // change (edited_run.cpp).
    bool ProcessEditedRun(SyncRunResult result);
    // Its end once applied, parked or not: the ledger, the sync log, the
    // status and the fresh observation.
    bool FinishEditedRun(SyncRunResult result, const ApplyResult& apply);
    // Writes, within what is left of the tick's slice budget, shards of the
    // table that a finished observation recorded, while the stored table
    // names no shard (a document's first store of a large table): the result
    // is collected once they are all written, and its save then writes only
    // the index and the rest, instead of the whole table in one callback.
    void WriteShardsAhead(std::chrono::steady_clock::time_point tick_start);
    // Whether the finished result still waits for shards written ahead.
    bool WritingShardsAheadLocked() const;
    // Parks the apply when some instruction waits for geometry.
    bool HoldPendingApply(const SyncRunResult& result, const ApplyResult& apply);
    // Adds the sync log's account of a processed run: the local edits it
    // sent and what its instructions did to the drawing. Never throws.
    void RecordRunInSyncLog(const SyncRunResult& result, const ApplyResult& apply) noexcept;
    void ShowCommandFailure();
    // Start Sync and Stop Sync: stores the drawing's enabled flag, and
    // carries the acknowledgement of a drawing stored under another name
    // before.
    void StoreEnabled(bool enabled);
    // Records in the device ledger what a run's apply touched; a deletion
    // that left a device with its UUID, or an answer from a kept outcome,
    // asks for a reading now.
    void RecordAppliedDevices(const SyncRunResult& result, const ApplyResult& apply);

    // The active document of the host callback under way, opened on first
    // use (its identity asked and its configuration read once per callback)
    // and dropped when the outermost DocumentCallback ends.
    DocumentScope& Document();
    // Held by every operation a host callback enters through.
    class DocumentCallback {
    public:
        explicit DocumentCallback(SyncController& controller) : controller_(controller) {
            if (controller_.document_callbacks_++ == 0)
                controller_.callback_start_ = std::chrono::steady_clock::now();
        }
        ~DocumentCallback() {
            if (--controller_.document_callbacks_ == 0) controller_.document_.reset();
        }
        DocumentCallback(const DocumentCallback&) = delete;
        DocumentCallback& operator=(const DocumentCallback&) = delete;

    private:
        SyncController& controller_;
    };

    IVWHost& host_;
    const SyncClock& clock_;
    SyncRunSteps run_steps_;
    StoppableDisconnectFunction disconnect_;
    std::function<void()> on_result_posted_;

    SyncScheduler schedule_;
    std::optional<DocumentScope> document_;  // see Document()
    int document_callbacks_ = 0;             // DocumentCallbacks held
    // When the outermost DocumentCallback began: the start of the host
    // callback, which a run begun within it counts its slice budget from.
    std::chrono::steady_clock::time_point callback_start_;
    std::optional<DocumentSyncConfig> cached_config_;
    std::unordered_set<std::string> unreadable_tables_reported_;  // document identities told once
    // The stored fixture states as last read or written; the worker reuses
    // it while the stored text stays the same.
    SharedFixtureBaseline fixture_baseline_;
    std::vector<SharedFixtureBaseline> retired_baselines_;  // handed to the next run's worker to release
    // What applies did to devices that no recorded observation holds yet.
    DeviceLedger device_ledger_;
    // The device names of the last observation, for the sync log's account
    // of later applies.
    SharedDeviceNames device_names_;
    std::shared_ptr<RunExecutor> executor_;                 // runs the worker job of each run
    // Dropped by anything that cancels the run (Stop, Reset, document close)
    // and by document open and activation: its handles belong to the drawing
    // it began on.
    std::optional<RunInPreparation> preparation_;
    bool run_observes_ = false;  // the run launched last observes the drawing

    mutable std::mutex mutex_;  // guards the next four members
    bool run_in_progress_ = false;
    std::optional<SyncRunResult> finished_result_;
    CancellationFlag current_flag_;
    CancellationFlag current_wait_end_;  // the apply_wait_end of the current run

    // Three counters, each with one purpose:
    //  - cancel_generation_ (bumped by Stop, Reset and document close): a
    //    result or parked apply of an earlier generation is dropped unseen;
    //  - SyncSchedule::change_generation (bumped by document open,
    //    activation, accepted edits and applies that ask for a reading): a
    //    result whose run began before it changed is not applied and its
    //    observation does not settle the pending edits;
    //  - drawing_edits_reported_ (every drawing edit the host reported,
    //    whatever the controller's state): a parked apply's re-check knows
    //    whether the user may have changed a field since its first pass.
    uint64_t cancel_generation_ = 0;
    uint64_t drawing_edits_reported_ = 0;
    // Documents opened and activated: a run during which change_generation
    // moved but this did not saw only drawing edits (an apply that asks for
    // a reading moves it too, but only while a run is processed, never while
    // one is in flight).
    uint64_t document_entries_ = 0;
    std::optional<ParkedApply> pending_apply_;
    AcknowledgementLedger acks_;

    // The shards of the finished result's table written so far ahead of its
    // save (WriteShardsAhead); dropped when the result is collected.
    struct ShardsAhead {
        CancellationFlag run;   // the cancellation flag of the run they belong to
        std::string over_main;  // the stored "fixture_states" text when they began
        size_t written = 0;     // shards 0 to written - 1 hold their texts
    };
    std::optional<ShardsAhead> shards_ahead_;

    // Declared last: destroyed (and joined) first, before anything a task
    // could still refer to. A disconnect in flight at destruction gets about
    // a second; the ones not started are dropped.
    BackgroundTaskRunner background_;
};

// The worker thread's body: performs the run's service steps, then posts the
// result under the controller's lock.
void RunSync(SyncController& controller, SyncRunInput input);

}  // namespace RGSync
