#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "state/document_scope.h"
#include "sync/ack_rejection.h"
#include "sync/apply_outcomes.h"
#include "sync/parked_apply.h"
#include "sync/run_binding.h"
#include "sync/sync_controller.h"
#include "sync/sync_messages.h"
#include "sync/triggers.h"

namespace RGSync {

bool SyncController::ProcessRunResult(SyncRunResult result, std::optional<ApplyResult> given) {
    const DocumentCallback callback(*this);
    if (result.cancelled || result.input.cancel_generation != cancel_generation_) {
        // Dropped silently; but an acknowledgement it delivered is settled
        // all the same, or Stop and Start (or closing and reopening) would
        // send it again.
        acks_.SettleQuietly(result);
        return true;
    }

    DocumentScope& document = Document();
    if (!SameBinding(document, result.input)) {
        // The delivered acknowledgement is the run's binding's, wherever the
        // user is now.
        acks_.SettleQuietly(result);
        host_.ShowStatusMessage(std::string(kDocumentChangedMessage), kTransientMessage);
        return true;
    }

    // A completed parked apply (`given`) comes back with the result its
    // first processing settled and told already.
    if (!given) acks_.SettleDelivered(result);
    if (!given && result.pending_ack_rejected_status != 0) {
        // Sent again it would only be refused again, and every run would
        // fail before it observes or pulls.
        host_.ShowStatusMessage(
            DescribeDroppedAck(result.input.pending_ack_body, result.pending_ack_rejected_status),
            kTransientMessage);
    }

    if (result.reading_incomplete) {
        // Not a failure: the stored table is now the baseline held, so the
        // run made again looks for every device of it.
        QueueTrigger(result.input.trigger);
        return true;
    }
    if (!result.success) {
        acks_.ForgetDeliveredOutcomes(result);
        ScheduleRetry(result.error_message, result.input.trigger);
        return false;
    }
    schedule_.FailureCleared();
    host_.ClearPersistentStatusMessage();

    if (given && result.edited_during_run) return FinishEditedRun(std::move(result), *given);
    if (!given && schedule_.ChangedSince(result.input.change_generation)) {
        if (EditedDuringRunOnly(result)) return ProcessEditedRun(std::move(result));
        acks_.ForgetDeliveredOutcomes(result);
        return ProcessDocumentChange(result);
    }

    ApplyResult apply;
    if (given) {
        // ContinuePendingApply stored the acknowledgement of the completed apply.
        apply = std::move(*given);
    } else {
        apply = acks_.ApplyBatch(result, [&](const std::vector<FixturePayload>& batch) {
            return host_.ApplyFixturesToDocument(batch, document.BindingSuffix());
        });
        RecordAppliedDevices(result, apply);
        acks_.ForgetDeliveredOutcomes(result);
        // The drawing may have changed: its acknowledgement is stored before
        // anything else can fail (a parked apply stores what it would report
        // if it never completed, and replaces it once it does).
        acks_.StoreForRun(result, OutcomeToAcknowledge(apply));
        if (HoldPendingApply(result, apply)) return true;
    }

    device_ledger_.RecordDrawingChanges(BindingOf(result.input.config), apply);
    RecordRunInSyncLog(result, apply);
    const SyncRunInput& input = result.input;
    if (!result.instructions.empty()) QueueTrigger("apply_ack");
    if (result.catalog_sent && input.catalog_epoch > 0) {
        host_.WriteSetting(std::string(kCatalogEpochSetting), std::to_string(input.catalog_epoch));
    }

    DocumentSyncConfig saved = std::move(result.config);
    saved.enabled = document.Record().enabled;
    if (input.observe && !result.mapping_changed && !result.adoption_present) {
        // Built and formatted on the worker; a result made elsewhere gets
        // them here.
        SharedFixtureBaseline recorded = result.recorded_baseline;
        if (!recorded) recorded = RecordFixtureBaseline(input.payloads, Now(), input.baseline.get());
        FixtureStateRewrite rewrite = recorded->rewrite;
        if (shards_ahead_ && shards_ahead_->run == input.cancellation_flag && recorded == result.recorded_baseline &&
            shards_ahead_->written >= recorded->stored.shards.size()) {
            rewrite = FixtureStateRewrite{shards_ahead_->over_main, {}, true};
        }
        document.Store(saved, {.field_tables = true, .fixture_states = &recorded->stored, .rewrite = &rewrite});
        // The previous baseline is released by the next run's worker.
        RetireBaseline(std::exchange(fixture_baseline_, std::move(recorded)));
        device_ledger_.BaselineRecordedAt(BindingOf(input.config), input.device_ledger_sequence);
    } else {
        // The stored states stay as they are (a run that does not observe
        // never loaded them); rewriting 20,000 unchanged lines after every
        // apply wait would cost the main thread for nothing.
        document.Store(saved, {.field_tables = true});
    }
    RefreshCachedConfig(saved);

    const bool adoption_ended = schedule_.AdoptionReported(result.adoption_present);
    if (result.reconnected) host_.ShowStatusMessage(std::string(kReconnectedMessage), kTransientMessage);
    if (result.mapping_changed) {
        schedule_.MappingChanged();
    } else if (input.observe && !result.adoption_present && ForcesFullObservation(input.trigger)) {
        schedule_.BaselineMade();
    }
    if (result.inventory_sent)
        host_.ShowStatusMessage(std::string(kInventoryReadyMessage), kTransientMessage);

    const bool apply_wait = input.trigger == "apply_wait";
    const bool blocked_by_review = apply_wait && result.apply_wait.apply_blocked_by_review;
    FinishedRun finished{.observed = input.observe,
                         .mapping_changed = result.mapping_changed,
                         .began_at_generation = input.change_generation,
                         .adoption_ended = adoption_ended};
    if (blocked_by_review) finished.review_retry_after_ms = result.apply_wait.retry_after_ms;
    schedule_.RunSucceeded(finished, Now());

    if (RunHasProblems(result.conflict_count, result.commit_error_count, apply)) {
        const std::string_view message = result.conflict_count > 0 ? kNeedsReviewMessage : kNotAppliedMessage;
        host_.ShowStatusMessage(std::string(message), kPersistentMessage);
    }

    if (apply_wait && document.Record().enabled && result.instructions.empty() && result.apply_wait.can_apply &&
        !blocked_by_review) {
        schedule_.ApplyWaitAnswered();
    }
    return true;
}

void SyncController::WriteShardsAhead(std::chrono::steady_clock::time_point tick_start) {
    const SyncRunResult* result = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finished_result_) result = &*finished_result_;
    }
    // The worker has posted it: only this thread touches it until it is
    // collected.
    if (result == nullptr) {
        shards_ahead_.reset();
        return;
    }
    const SyncRunInput& input = result->input;
    const SharedFixtureBaseline& recorded = result->recorded_baseline;
    // Only a result that its processing will store, as things stand now.
    const bool stored_later = !result->cancelled && result->success && input.observe && !result->mapping_changed &&
                              !result->adoption_present && recorded && !recorded->stored.shards.empty() &&
                              input.cancel_generation == cancel_generation_ &&
                              !schedule_.ChangedSince(input.change_generation);
    if (shards_ahead_ && shards_ahead_->run != input.cancellation_flag) shards_ahead_.reset();
    if (!stored_later) {
        shards_ahead_.reset();
        return;
    }
    const std::vector<std::string>& shards = recorded->stored.shards;
    if (shards_ahead_ && shards_ahead_->written >= shards.size()) return;
    try {
        // Still the drawing and binding the run was made for, and still a
        // stored table that names no shard (the same one as before).
        DocumentScope& current = Document();
        const std::optional<std::string> stored_main =
            SameBinding(current, input) ? current.StoredFixtureStatesNamingNoShard() : std::nullopt;
        if (!stored_main || (shards_ahead_ && *stored_main != shards_ahead_->over_main)) {
            shards_ahead_.reset();
            return;
        }
        if (!shards_ahead_) shards_ahead_ = ShardsAhead{input.cancellation_flag, *stored_main, 0};
        const auto deadline = tick_start + kExtractionSliceBudget;
        do {
            current.WriteFixtureStateShardAhead(shards_ahead_->written, shards[shards_ahead_->written]);
            ++shards_ahead_->written;
        } while (shards_ahead_->written < shards.size() && std::chrono::steady_clock::now() < deadline);
    } catch (...) {
        // The collection stores the whole table, and reports its failure.
        shards_ahead_.reset();
    }
}

bool SyncController::WritingShardsAheadLocked() const {
    return shards_ahead_ && finished_result_ && shards_ahead_->run == finished_result_->input.cancellation_flag &&
           finished_result_->recorded_baseline &&
           shards_ahead_->written < finished_result_->recorded_baseline->stored.shards.size();
}

void SyncController::RecordAppliedDevices(const SyncRunResult& result, const ApplyResult& apply) {
    // As an edit would: the reading of this run came before the apply, so
    // it does not settle the pending edits.
    if (device_ledger_.RecordApply(BindingOf(result.input.config), result.instructions, apply)) {
        schedule_.AppliedDevicesNeedReading();
    }
}

bool SyncController::ProcessDocumentChange(const SyncRunResult& result) {
    // The drawing changed under the run: nothing is applied, every pulled
    // instruction is acknowledged as deferred, and a fresh observation follows.
    device_ledger_.RecordSentUnstored(BindingOf(result.input.config), result.input.locally_changed_uids);
    const ApplyResult deferred = DeferForDocumentChange(result.apply_batch);
    acks_.StoreForRun(result, deferred);
    schedule_.DocumentChangedUnderRun();
    return true;
}

}  // namespace RGSync
