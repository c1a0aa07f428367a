/*
 * Carries one sync run on the worker thread, from preparing its observation to posting its result.
 * RunSync owns a SyncRunResult that gathers the input, a working copy of the configuration and
 * what each step brings, and hands it to the controller whether the run succeeded, failed or was
 * cancelled. PerformSyncRunSteps holds the service sequence: the handshake first, since later
 * calls need its session id, then a kept acknowledgement, then either the adoption branch or
 * catalog, observation and pull. Cancellation is cooperative: the flag is checked between calls,
 * and a raised one unwinds to RunSync as an exception.
 */
#include <string>
#include <utility>

#include "service/sync_errors.h"
#include "sync/ack_rejection.h"
#include "sync/edited_run.h"
#include "sync/run_activity_log.h"
#include "sync/snapshot_hash.h"
#include "sync/sync_controller.h"
#include "sync/sync_messages.h"

namespace RGSync {
namespace {

// How long the service may hold an "apply_wait" request open; below the
// transport's receive limit.
constexpr int32_t kApplyWaitSeconds = 5;

// Fetches the instructions to apply and turns them into a batch. Only an "apply_wait" run first
// holds a request open; when that wait ends with nothing available, the pull is skipped and
// instructions and batch stay as they were.
void WaitAndPullApply(SyncRunResult& result, const SyncServiceClient& client) {
    const SyncRunInput& input = result.input;
    const DocumentSyncConfig& config = result.config;
    const std::string& session_id = result.handshake.session_id;
    if (input.trigger == "apply_wait") {
        result.apply_wait = client.WaitForApply(config, session_id, input.sync_run_id, input.trigger,
                                                kApplyWaitSeconds, input.apply_wait_end);
        ThrowIfCancelled(input.cancellation_flag);
        // A run id named by the wait replaces the one set earlier, so the pull below asks for the
        // run that has the apply.
        if (!result.apply_wait.sync_run_id.empty()) result.apply_sync_run_id = result.apply_wait.sync_run_id;
        if (!result.apply_wait.apply_available) return;
    }
    const std::string& pull_run_id =
        result.apply_sync_run_id.empty() ? input.sync_run_id : result.apply_sync_run_id;
    result.pull = client.PullApplyInstructions(config, session_id, pull_run_id, input.trigger);
    ThrowIfCancelled(input.cancellation_flag);
    result.instructions = result.pull.instructions;
    result.apply_batch = BuildApplyBatch(result.instructions, config.vw_field_mapping);
}

void Observe(SyncRunResult& result, const SyncServiceClient& client) {
    const SyncRunInput& input = result.input;
    const HandshakeResult& handshake = result.handshake;
    // Any one of the four conditions forces a full observation; a delta needs all of them false.
    const bool full = handshake.requires_full_observation || input.force_full || input.no_baseline ||
                      input.present_set_changed;
    result.observation = client.SendObservation(
        result.config, handshake.session_id, input.sync_run_id, input.trigger, full ? "full" : "delta",
        ComputeSnapshotHash(input.payloads), input.payloads, input.present_uids, input.locally_changed_uids);
    ThrowIfCancelled(input.cancellation_flag);
    // The service may answer with a run id of its own; the commit here and the later pull both use
    // it, and the run's own id serves only when the answer has none.
    result.apply_sync_run_id =
        result.observation.sync_run_id.empty() ? input.sync_run_id : result.observation.sync_run_id;
    result.conflict_count = result.observation.conflict_count;
    result.accepted_candidate_count = result.observation.accepted_candidate_count;
    if (result.accepted_candidate_count > 0) {
        result.commit = client.CommitCandidates(result.config, handshake.session_id, result.apply_sync_run_id,
                                                input.trigger);
        ThrowIfCancelled(input.cancellation_flag);
        result.committed_candidate_count = result.commit.committed_candidate_count;
        result.commit_error_count = result.commit.error_count;
    }
}

}  // namespace

void ThrowIfCancelled(const CancellationFlag& flag) {
    if (IsCancellationRequested(flag)) throw WorkerCancelled();
}

// Returns one payload per instruction, in the same order, even when none of its keys can be
// mapped. For example, with key "a" mapped to "F1" and the payload holding "7" under "F1", the
// canonical mapping gets a = F1 and the canonical values get a = 7.
std::vector<FixturePayload> BuildApplyBatch(const std::vector<ApplyInstruction>& instructions,
                                            const StringMap& field_mapping) {
    std::vector<FixturePayload> batch;
    batch.reserve(instructions.size());
    for (const auto& instruction : instructions) {
        // Works on a copy, as the instructions themselves stay in the result beside the batch.
        FixturePayload payload = instruction.payload;
        payload.instruction_id = instruction.instruction_id;
        for (const auto& key : instruction.field_keys) {
            const auto mapped = field_mapping.find(key);
            // A key without a mapped field, or mapped to an empty name, is left out of both
            // canonical maps, as is one whose field has no value in the payload; the two maps
            // therefore gain the same keys.
            if (mapped == field_mapping.end() || mapped->second.empty()) continue;
            const auto value = payload.values.find(mapped->second);
            if (value == payload.values.end()) continue;
            payload.canonical_field_mapping[key] = mapped->second;
            payload.canonical_values[key] = value->second;
        }
        batch.push_back(std::move(payload));
    }
    return batch;
}

void PerformSyncRunSteps(SyncRunResult& result, const SyncServiceClient& client) {
    const SyncRunInput& input = result.input;
    const CancellationFlag& flag = input.cancellation_flag;
    // A reference, so what the handshake changes here reaches every later call and the posted
    // result, while input.config keeps the values the run began with.
    DocumentSyncConfig& config = result.config;

    result.handshake = client.Handshake(config, flag);
    const HandshakeResult& handshake = result.handshake;
    if (!input.pending_ack_body.empty()) {
        try {
            client.AcknowledgeApply(config, input.pending_ack_body, handshake.session_id);
            result.pending_ack_sent = true;
        } catch (const ServiceStatusError& error) {
            // A transient failure fails the run and the body is sent again
            // next time; a permanent refusal would block every run for good.
            if (!IsPermanentAckRejection(error.status())) throw;
            result.pending_ack_rejected_status = error.status();
        }
        ThrowIfCancelled(flag);
    }
    ThrowIfCancelled(flag);

    result.reconnected = config.base_url != input.config.base_url;
    if (!handshake.vw_version.empty()) config.vw_version = handshake.vw_version;
    if (!handshake.field_mapping.empty()) {
        // Compared before the next line overwrites the old mapping. The payloads were prepared
        // before this handshake, so a changed mapping keeps this run from sending them, as
        // inventory or as observation.
        result.mapping_changed = handshake.field_mapping != config.vw_field_mapping;
        config.vw_field_mapping = handshake.field_mapping;
    }
    if (!handshake.known_fields.empty()) config.vw_known_fields = handshake.known_fields;
    result.adoption_present = handshake.has_adoption;

    // An adoption replaces the normal sequence: no catalog, observation or commit is sent. If an
    // inventory is due and can be sent, it takes precedence, and even with status "applying"
    // nothing is pulled in this run.
    if (handshake.has_adoption) {
        result.apply_sync_run_id = input.sync_run_id;
        if (input.observe && handshake.inventory_required && !result.mapping_changed) {
            client.SendRevisionInventory(config, handshake.session_id, handshake.adoption_id,
                                         ComputeSnapshotHash(input.payloads), input.payloads);
            ThrowIfCancelled(flag);
            result.inventory_sent = true;
        } else if (handshake.adoption_status == "applying") {
            WaitAndPullApply(result, client);
        }
        return;
    }

    if (!input.field_catalog.empty()) {
        client.PublishFieldCatalog(config, handshake.session_id, input.field_catalog);
        ThrowIfCancelled(flag);
        result.catalog_sent = true;
    }
    // Without an observation no service answer names a run, so the pull goes by this run's own id.
    if (!input.observe || result.mapping_changed) {
        result.apply_sync_run_id = input.sync_run_id;
    } else {
        Observe(result, client);
    }
    WaitAndPullApply(result, client);
}

void RunSync(SyncController& controller, SyncRunInput input) {
    SyncRunResult result;
    result.input = std::move(input);
    const CancellationFlag flag = result.input.cancellation_flag;
    try {
        result.config = result.input.config;
        // Drops the baselines handed over by the controller here, so that freeing a large one
        // costs the worker's time and not the main thread's.
        result.input.retired_baselines.clear();
        ThrowIfCancelled(flag);
        PrepareObservation(result.input);
        ThrowIfCancelled(flag);
        controller.run_steps_(result);
        ThrowIfCancelled(flag);
        result.success = true;
        NameObservedDevices(result);
        KeepReadingOfTargets(result);
        RecordObservedStates(result);
    } catch (const WorkerCancelled&) {
        result.cancelled = true;
    } catch (const ReadingIncomplete&) {
        result.reading_incomplete = true;
    } catch (const UserFacingSyncError& error) {
        // A call that was interrupted can fail with an ordinary error, so once the flag is raised
        // any failure counts as a cancellation and leaves no message.
        if (IsCancellationRequested(flag)) {
            result.cancelled = true;
        } else {
            result.error_message = std::string(kFailurePrefix) + error.what();
        }
    } catch (...) {
        if (IsCancellationRequested(flag)) {
            result.cancelled = true;
        } else {
            result.error_message = std::string(kUnexpectedFailureMessage);
        }
    }
    // A run cancelled before its preparation still holds the drawing's
    // reading. The main thread needs the payloads only to record states the
    // worker did not record; the present set never. Released here, not there.
    result.input.finished_extraction.reset();
    // Swapping with an empty vector gives the memory back at once, whereas clear() would keep the
    // capacity.
    if (!result.success || result.recorded_baseline)
        std::vector<FixturePayload>().swap(result.input.payloads);
    std::vector<std::string>().swap(result.input.present_uids);
    // Must stay last: the result is moved away, and the releases above have to happen before the
    // main thread can collect it.
    controller.PostRunResult(std::move(result));
}

}  // namespace RGSync
