#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "service/sync_errors.h"
#include "state/connection_blob.h"
#include "state/document_scope.h"
#include "sync/local_changes.h"
#include "sync/sync_controller.h"
#include "sync/sync_messages.h"
#include "sync/triggers.h"

namespace RGSync {
namespace {

// The field catalog is published at most once in this many seconds (7 days).
constexpr int64_t kCatalogIntervalSeconds = 7 * 86400;

// The budget of a callback that reads the drawing. A reading's slice ends
// before the device that would take it past its budget, so the budget needs
// no room for that device and lies nearer the frame (16.7 ms at 60 Hz):
// fewer slices, and an edit reaches the service sooner. The rest of the
// frame is room for a device dearer than the slice's mean, and for the host.
constexpr std::chrono::milliseconds kReadingSliceBudget{13};
// Of which the callback keeps this much for what follows a slice (the
// hand-off of a finished reading to the worker).
constexpr std::chrono::microseconds kAfterSliceAllowance{400};

// A stored epoch; absent, empty, malformed or out-of-range text counts as 0.
int64_t ParseEpochSetting(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    int64_t value = 0;
    const char* const first = text->data();
    const char* const last = first + text->size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return 0;
    return value;
}

}  // namespace

bool SyncController::BeginSyncRun(const std::string& trigger) {
    const DocumentCallback callback(*this);
    // What the callback did before (a run's result processed, shards
    // written ahead) counts toward its budget as much as the reading.
    const auto callback_start = callback_start_;
    try {
        // A run that does not observe never looks at the fixture states, so
        // they are neither read now nor written back after it.
        const bool observe = ObservesDrawing(trigger);
        DocumentScope& document = Document();
        if (!document.Record().enabled) {
            const DocumentSyncConfig& config = document.Record();
            if (trigger == "document_open" || trigger == "document_activate")
                return HasCompleteConnection(config);
            return true;
        }
        // The stored fixture states are read as text, and only when they are
        // not the baseline already held; the worker parses them.
        std::optional<FixtureStatesReading> stored_states;
        if (observe) {
            const std::string_view known_states =
                fixture_baseline_ ? std::string_view(fixture_baseline_->stored.main) : std::string_view();
            stored_states = document.FixtureStateTexts(known_states);
        }
        DocumentSyncConfig config = document.WithFieldTables();
        if (!HasCompleteConnection(config)) {
            host_.ShowStatusMessage(std::string(kSetupIncompleteMessage), kPersistentMessage);
            return false;
        }
        RefreshCachedConfig(config);

        const int64_t now = Now();
        SyncRunInput input;
        input.trigger = trigger;
        input.sync_run_id = "vw_" + trigger + "_" + std::to_string(now);
        input.document_identity = config.document_identity;
        input.change_generation = schedule_.ChangeGeneration();
        input.document_entries = document_entries_;
        input.observe = observe;
        input.started_at = now;
        input.force_full = ForcesFullObservation(trigger) || (observe && schedule_.AfterFailure());

        std::unique_ptr<LightingDeviceExtraction> extraction;
        if (observe) {
            // Only the host calls happen here; the worker derives the rest
            // (PrepareObservation).
            // The drawing is walked in slices, and the walk looks for every
            // device the service is known to hold that it did not meet before
            // the run may report it gone: those of the baseline held, when it
            // is the stored one, and those applied since. Otherwise (the first
            // run of a document, a table replaced underneath) the stored
            // table is parsed on the worker, which checks the reading against
            // it (see SyncRunInput::check_reading_against_stored).
            const bool baseline_current = fixture_baseline_ && !fixture_baseline_->unreadable &&
                                          stored_states && stored_states->unchanged;
            DeviceLedger::Reading ledger = device_ledger_.BeginReading(BindingOf(config));
            extraction = host_.BeginLightingDeviceExtraction(
                config.vw_field_mapping,
                ExpectedUuidsOf(baseline_current ? fixture_baseline_ : nullptr, ledger.look_for));
            input.check_reading_against_stored = !baseline_current;
            input.device_ledger_sequence = ledger.sequence;
            input.reported_anew = std::move(ledger.report_anew);
            input.applied_since_observation = std::move(ledger.applied_since_observation);
            input.stored_fixture_states = std::move(stored_states);
            input.baseline = fixture_baseline_;
            input.detect_local_changes = IsLocalChangeTrigger(trigger, schedule_.DocumentReady());
        }

        // The catalog is gathered in slices too, after the devices.
        std::unique_ptr<FieldCatalogGathering> catalog;
        const int64_t last_catalog = ParseEpochSetting(host_.ReadSetting(std::string(kCatalogEpochSetting)));
        if (observe && last_catalog <= now - kCatalogIntervalSeconds) {
            catalog = host_.BeginFieldCatalog();
            input.catalog_epoch = now;
        }

        // A body the host refused to store is newer than any stored one: it
        // is tried once more, and delivered from memory while still refused.
        acks_.StoreKept();
        input.pending_ack_body = acks_.BodyToDeliver(document.Binding());
        input.cancel_generation = cancel_generation_;
        input.config = std::move(config);
        if (!extraction) {
            LaunchWorker(std::move(input));
            return true;
        }
        // The change generation was taken above, before the first slice: an
        // edit during the slices marks this run as overtaken, and a further
        // run follows it.
        preparation_.emplace(RunInPreparation{std::move(input), std::move(extraction), std::move(catalog)});
    } catch (const UserFacingSyncError& error) {
        ScheduleRetry(std::string(kFailurePrefix) + error.what(), trigger);
        return false;
    } catch (...) {
        ScheduleRetry(std::string(kUnexpectedFailureMessage), trigger);
        return false;
    }
    // The first slice gets what is left of this callback's budget after the
    // configuration and the listing: often a single device.
    return ContinueRunPreparation(callback_start);
}

bool SyncController::ContinueRunPreparation(std::chrono::steady_clock::time_point callback_start) {
    if (!preparation_) return true;
    // The trigger as requested, for the retry of a failed preparation.
    const std::string trigger = preparation_->input.trigger;
    try {
        // The budget covers the whole callback, not only the reading.
        const auto spent = std::chrono::steady_clock::now() - callback_start;
        const std::chrono::nanoseconds budget = std::max<std::chrono::nanoseconds>(
            std::chrono::nanoseconds{0}, kReadingSliceBudget - kAfterSliceAllowance - spent);
        if (!preparation_->extraction_read) {
            if (!preparation_->extraction->ReadSlice(budget)) return true;
            preparation_->extraction_read = true;
        }
        if (preparation_->catalog) {
            // The catalog goes on with what the reading left of the budget
            // (one device at least).
            const auto left =
                kReadingSliceBudget - kAfterSliceAllowance - (std::chrono::steady_clock::now() - callback_start);
            if (!preparation_->catalog->ReadSlice(std::max<std::chrono::nanoseconds>(std::chrono::nanoseconds{0}, left)))
                return true;
            preparation_->input.field_catalog = preparation_->catalog->TakeNames();
        }
        SyncRunInput input = std::move(preparation_->input);
        // The worker turns what the slices read into payloads.
        input.finished_extraction = std::move(preparation_->extraction);
        preparation_.reset();
        LaunchWorker(std::move(input));
        return true;
    } catch (const UserFacingSyncError& error) {
        preparation_.reset();
        ScheduleRetry(std::string(kFailurePrefix) + error.what(), trigger);
    } catch (...) {
        preparation_.reset();
        ScheduleRetry(std::string(kUnexpectedFailureMessage), trigger);
    }
    return false;
}

void SyncController::ReportUnreadableTable(const SyncRunInput& input) {
    if (!input.baseline || !input.baseline->unreadable) return;
    if (!unreadable_tables_reported_.insert(input.config.document_identity).second) return;
    host_.ShowStatusMessage(std::string(kUnreadableTableMessage), kTransientMessage);
}

void SyncController::LaunchWorker(SyncRunInput input) {
    executor_->Join();
    input.cancellation_flag = MakeCancellationFlag();
    input.apply_wait_end = MakeCancellationFlag();
    input.retired_baselines = std::exchange(retired_baselines_, {});
    run_observes_ = input.observe;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run_in_progress_ = true;
        finished_result_.reset();
        current_flag_ = input.cancellation_flag;
        current_wait_end_ = input.apply_wait_end;
    }
    try {
        // std::function needs a copyable job: the input travels behind a
        // shared pointer instead of being copied.
        auto job_input = std::make_shared<SyncRunInput>(std::move(input));
        executor_->Start([this, job_input] { RunSync(*this, std::move(*job_input)); });
    } catch (...) {
        // No worker will ever post: leave no run behind that blocks every
        // later request.
        std::lock_guard<std::mutex> lock(mutex_);
        run_in_progress_ = false;
        current_flag_.reset();
        current_wait_end_.reset();
        throw;
    }
}

void SyncController::RetireBaseline(SharedFixtureBaseline baseline) {
    if (baseline) retired_baselines_.push_back(std::move(baseline));
}

void SyncController::PostRunResult(SyncRunResult result) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_result_ = std::move(result);
        run_in_progress_ = false;
    }
    if (on_result_posted_) on_result_posted_();
}

bool SyncController::CollectRunResult() {
    const DocumentCallback callback(*this);
    std::optional<SyncRunResult> result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!finished_result_) return false;
        // Its save waits for its shards (WriteShardsAhead, on the next ticks).
        if (WritingShardsAheadLocked()) return false;
        result = std::move(finished_result_);
        finished_result_.reset();
        if (result->input.cancellation_flag == current_flag_) {
            current_flag_.reset();
            current_wait_end_.reset();
        }
    }
    executor_->Join();
    try {
        if (result->input.observe && result->input.baseline) {
            // Whatever became of the run, its baseline is a reading of the
            // stored text that the next run can compare against.
            RetireBaseline(std::exchange(fixture_baseline_, result->input.baseline));
            ReportUnreadableTable(result->input);
        }
        // A run that is superseded, cancelled or refused here drops the
        // states it recorded; the next worker releases them.
        RetireBaseline(result->recorded_baseline);
        const bool processed = ProcessRunResult(std::move(*result), std::nullopt);
        shards_ahead_.reset();
        return processed;
    } catch (...) {
        // The run is lost, not hidden: it counts as a failed run.
        shards_ahead_.reset();
        ScheduleRetry(std::string(kUnexpectedFailureMessage));
        return false;
    }
}

}  // namespace RGSync
