#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/fixture_payload.h"
#include "host/lighting_device_extraction.h"
#include "service/cancellation_flag.h"
#include "service/sync_service_client.h"
#include "state/document_sync_config.h"
#include "sync/device_names.h"
#include "sync/fixture_baseline.h"
#include "sync/local_changes.h"
#include "sync/targets_as_read.h"

namespace RGSync {

// What a run starts from: gathered on the main thread (everything that needs
// the drawing or the settings), then owned by the worker, which derives the
// rest (field hashes, the baseline, change detection) before the service
// steps: see PrepareObservation.
struct SyncRunInput {
    DocumentSyncConfig config;     // the document's configuration when the run began, without
                                   // fixture_states (see baseline)
    std::string pending_ack_body;  // acknowledgement waiting for delivery, or empty
    std::string trigger;           // possibly renamed "vw_edit" when local changes were found
    std::string sync_run_id;       // "vw_" + the trigger as requested + "_" + Unix seconds
    std::string document_identity;
    bool observe = false;
    bool detect_local_changes = false;  // the trigger reports locally changed objects
    int64_t started_at = 0;             // Unix seconds when the run began
    // Observing runs: what the main thread read of the stored fixture states
    // (consumed by PrepareObservation), and the baseline: the controller's
    // last one when the run begins, the one of the stored table once prepared.
    std::optional<FixtureStatesReading> stored_fixture_states;
    SharedFixtureBaseline baseline;
    // Baselines the controller no longer holds for itself (the one a newer
    // baseline replaced, the one a superseded run recorded), released by the
    // worker so that their memory is not given back on the main thread.
    std::vector<SharedFixtureBaseline> retired_baselines;
    // The cursor that read the drawing in slices. The worker builds the
    // payloads from it (no host call) and releases it, for the same reason:
    // turning the host's answers into payloads, and freeing its bookkeeping
    // of every device, take milliseconds that the main thread does not pay.
    std::shared_ptr<LightingDeviceExtraction> finished_extraction;
    // The reading did not look for the stored table's devices (the table was
    // not the baseline held): the worker checks that it holds every one of
    // them before anything is reported, and otherwise ends the run with
    // reading_incomplete, so that the next run looks for them.
    bool check_reading_against_stored = false;
    // Observing runs: the device ledger's sequence when the reading began (a
    // baseline recorded from it clears what the ledger held then), and what
    // the reading takes from the ledger (see DeviceLedger::Reading).
    uint64_t device_ledger_sequence = 0;
    std::shared_ptr<const UidSet> applied_since_observation;
    std::vector<std::string> reported_anew;
    bool force_full = false;
    bool no_baseline = false;  // no stored states and no cursor (observing runs only)
    bool present_set_changed = false;
    uint64_t change_generation = 0;
    // The controller's count of documents opened and activated when the run
    // began: told apart from drawing edits, which change_generation counts too.
    uint64_t document_entries = 0;
    std::vector<FixturePayload> payloads;  // every Lighting Device (built and hashed by the worker)
    std::vector<std::string> present_uids;
    UidSet locally_changed_uids;
    std::vector<std::string> field_catalog;  // when the weekly catalog is due
    int64_t catalog_epoch = 0;
    uint64_t cancel_generation = 0;
    CancellationFlag cancellation_flag;
    // Raised by a drawing edit (and with cancellation_flag): ends the run's
    // apply wait early, as a wait that timed out with nothing to pull.
    CancellationFlag apply_wait_end;
};

// What the worker hands back to the main thread.
struct SyncRunResult {
    bool success = false;
    std::string error_message;  // user-facing, when not successful
    SyncRunInput input;
    DocumentSyncConfig config;  // the input's configuration as updated by the run
    HandshakeResult handshake;
    ObservationResult observation;
    CommitResult commit;
    ApplyWaitResult apply_wait;
    ApplyPullResult pull;
    std::vector<FixturePayload> apply_batch;  // one payload per pulled instruction
    std::vector<ApplyInstruction> instructions;
    bool mapping_changed = false;
    bool catalog_sent = false;
    bool reconnected = false;
    bool adoption_present = false;
    bool inventory_sent = false;
    int64_t accepted_candidate_count = 0;
    std::string apply_sync_run_id;
    int32_t committed_candidate_count = 0;
    int32_t commit_error_count = 0;
    int32_t conflict_count = 0;
    bool cancelled = false;
    // The reading left out devices of the stored table that it did not look
    // for: nothing was sent, and the run is made again with the stored table
    // as its baseline (not a failure).
    bool reading_incomplete = false;
    bool pending_ack_sent = false;
    // The HTTP status with which the service refused pending_ack_body for
    // good (0: not refused); the run went on without it and the body is dropped.
    uint32_t pending_ack_rejected_status = 0;
    // The fixture states a successful observing run leaves to be stored, made
    // on the worker (see RecordObservedStates); null when there are none.
    SharedFixtureBaseline recorded_baseline;
    // A successful observing run's account for the sync log, made on the
    // worker while the payloads are at hand: the names of the devices it
    // observed, and the entry for the local edits it sent (or empty).
    SharedDeviceNames device_names;
    std::string sent_log_entry;
    // A successful run that reported its reading to the show and pulled
    // instructions: what that reading found of their targets, made on the
    // worker (see KeepReadingOfTargets); none otherwise.
    std::optional<ReadingOfTargets> targets_as_read;
    // Set by the processing of such a run during which the user edited the
    // drawing, so that the completion of its parked apply ends it alike.
    bool edited_during_run = false;
};

// Ends a run whose reading must be made again (reading_incomplete).
class ReadingIncomplete : public std::exception {
public:
    const char* what() const noexcept override { return "The drawing must be read again."; }
};

// Ends a run whose stop flag was raised.
class WorkerCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The sync run was cancelled."; }
};

// The service part of a run, on the worker thread: fills the result (whose
// input and config are set) and throws on failure or cancellation.
using SyncRunSteps = std::function<void(SyncRunResult& result)>;

// The service part of a run against the desktop sync service.
void PerformSyncRunSteps(SyncRunResult& result, const SyncServiceClient& client);

// The worker's preparation of a run, before its service steps: the payloads
// built from the finished extraction, then, for an observing run, the
// baseline resolved from the stored text, field hashes, the present set and
// whether it changed, the locally changed objects (when asked for), and the
// trigger renamed "vw_edit" when such objects were found.
void PrepareObservation(SyncRunInput& input);

// After a successful observing run that keeps its mapping and has no
// adoption: the fixture states to store (recorded at the run's start), with
// their stored text. The payloads are then no longer needed and are released
// here, on the worker.
void RecordObservedStates(SyncRunResult& result);

// Throws WorkerCancelled when the run's flag is raised.
void ThrowIfCancelled(const CancellationFlag& flag);

// One payload per instruction, ready for the apply engine: the instruction's
// payload with its instruction_id, and the canonical keys of the instruction
// that map to a Vectorworks field holding a requested value.
std::vector<FixturePayload> BuildApplyBatch(const std::vector<ApplyInstruction>& instructions,
                                            const StringMap& field_mapping);

}  // namespace RGSync
