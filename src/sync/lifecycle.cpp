#include <memory>
#include <string>
#include <utility>

#include "service/sync_errors.h"
#include "service/sync_service_client.h"
#include "state/connection_blob.h"
#include "state/setting_keys.h"
#include "sync/sync_controller.h"
#include "sync/sync_messages.h"

namespace RGSync {
namespace {

// Disconnects run on the controller's background thread, which the
// controller joins when it is destroyed at module unload (after raising the
// disconnect's stop flag once its grace period is over). Shorter send and
// receive limits than the other show-API calls keep a hanging service from
// delaying the next disconnect for long; a healthy local service answers in
// milliseconds.
constexpr HttpTimeouts kDisconnectTimeouts{1000, 1500, 2000, 2000};

void DisconnectThroughService(const DocumentSyncConfig& config, const std::string& reason,
                              const CancellationFlag& stop) {
    ServiceTimeouts timeouts;
    timeouts.show_api = kDisconnectTimeouts;
    SyncServiceClient(timeouts, stop).Disconnect(config, reason);
}

StoppableDisconnectFunction MakeDisconnect(DisconnectFunction given) {
    if (!given) return DisconnectThroughService;
    return [given = std::move(given)](const DocumentSyncConfig& config, const std::string& reason,
                                      const CancellationFlag&) { given(config, reason); };
}

void DefaultRunSteps(SyncRunResult& result) {
    PerformSyncRunSteps(result, SyncServiceClient(result.input.cancellation_flag));
}

// What a session needs of a configuration, without the fixture states
// (never sent when a session closes). The controller's records never hold
// them: its document scopes do not read them.
DocumentSyncConfig WithoutFixtureStates(const DocumentSyncConfig& config) {
    DocumentSyncConfig copy = config;
    copy.fixture_states = {};
    return copy;
}

}  // namespace

SyncController::SyncController(IVWHost& host, SyncControllerOptions options)
    : host_(host),
      clock_(options.clock != nullptr ? *options.clock : SystemSyncClock()),
      run_steps_(options.run_steps ? std::move(options.run_steps) : SyncRunSteps(DefaultRunSteps)),
      disconnect_(MakeDisconnect(std::move(options.disconnect))),
      on_result_posted_(std::move(options.on_result_posted)),
      executor_(options.executor ? std::move(options.executor) : std::make_shared<ThreadRunExecutor>()),
      acks_(host) {}

SyncController::~SyncController() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        CancelCurrentRunLocked();
    }
    // Disconnects not yet started are dropped; the one in flight has its
    // grace period while the worker ends its request.
    background_.BeginStop();
    executor_->Join();
    background_.Stop();
}

bool SyncController::RunInProgress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return run_in_progress_;
}

bool SyncController::ObservationUnderway() const {
    if (preparation_) return true;  // only an observing run reads the drawing in slices
    if (!run_observes_) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return run_in_progress_ || finished_result_.has_value();
}

void SyncController::ShowCommandFailure() {
    try {
        host_.ShowStatusMessage(std::string(kUnexpectedFailureMessage), kPersistentMessage);
    } catch (...) {
        // Nothing is left to tell the user with.
    }
}

DocumentScope& SyncController::Document() {
    if (!document_) document_.emplace(host_);
    return *document_;
}

void SyncController::StartSync() {
    const DocumentCallback callback(*this);
    try {
        if (!EnsureConnectionSettings()) {
            host_.ShowStatusMessage(std::string(kSetupIncompleteMessage), kPersistentMessage);
            return;
        }
        StoreEnabled(true);
        const DocumentSyncConfig& config = Document().Record();
        if (HasCompleteConnection(config)) RefreshCachedConfig(config);
        schedule_.Started();
        if (RequestSync("start")) host_.ShowStatusMessage(std::string(kStartedMessage), kTransientMessage);
    } catch (...) {
        ShowCommandFailure();
    }
}

bool SyncController::EnsureConnectionSettings() {
    const DocumentCallback callback(*this);
    DocumentScope& document = Document();
    if (HasCompleteConnection(document.Record())) {
        if (document.Record().loaded_from_document) {
            host_.ShowStatusMessage(std::string(kCopiedDocumentMessage), kTransientMessage);
        }
        return true;
    }
    const std::string answer = host_.PromptForText(std::string(kApiKeyPromptLabel), "");
    if (answer.empty()) return false;
    const std::optional<ConnectionSettings> connection = ParseConnectionBlob(answer);
    if (!connection || !HasCompleteConnection(*connection)) {
        host_.ShowStatusMessage(std::string(kInvalidApiKeyMessage), kPersistentMessage);
        return false;
    }
    DocumentSyncConfig config = document.Record();
    config.base_url = connection->base_url;
    config.show_id = connection->show_id;
    config.api_key = connection->api_key;
    document.Store(config, {});
    return true;
}

void SyncController::StopSync() {
    const DocumentCallback callback(*this);
    try {
        CancelRun();
        StoreEnabled(false);
        // The configuration just saved is disabled: only a session this
        // process opened is closed.
        if (cached_config_) DisconnectInBackground(*cached_config_, "stopped");
        ForgetSession();
        schedule_.Stopped();
        host_.ShowStatusMessage(std::string(kStoppedMessage), kTransientMessage);
    } catch (...) {
        ShowCommandFailure();
    }
}

void SyncController::ResetSync() {
    const DocumentCallback callback(*this);
    try {
        CancelRun();
        DocumentScope& document = Document();
        const DocumentSyncConfig loaded = document.Record();
        DisconnectStoredOrCached(loaded, "reset");
        document.Reset();
        // The document keeps its guid, so the same connection entered again
        // would find its old acknowledgement and send it first thing.
        acks_.Clear(BindingOf(loaded));
        // The session's configuration too when it is this drawing's (its
        // connection may be one the record no longer holds); another
        // drawing's acknowledgement waits for that drawing's next run.
        if (cached_config_ && IsSameDrawing(*cached_config_, loaded)) acks_.Clear(BindingOf(*cached_config_));
        ForgetSession();
        schedule_.Stopped();
        host_.ShowStatusMessage(std::string(kResetMessage), kTransientMessage);
    } catch (...) {
        ShowCommandFailure();
    }
}

void SyncController::StoreEnabled(bool enabled) {
    DocumentScope& document = Document();
    const std::string moved_from = document.MovedFrom();
    document.StoreEnabled(enabled);
    // Stored under its name now, the drawing is no longer known by the old
    // one: what waits there moves with it, and what sync did to its devices
    // under the old name is looked for under the new one.
    acks_.CarryOfMovedDocument(moved_from, document.Binding());
    if (!moved_from.empty()) {
        DocumentBinding before = document.Binding();
        before.document_identity = moved_from;
        device_ledger_.CopyRecords(before, document.Binding());
    }
}

void SyncController::CancelRun() {
    ++cancel_generation_;
    pending_apply_.reset();
    preparation_.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    CancelCurrentRunLocked();
}

void SyncController::CancelCurrentRunLocked() {
    RequestCancellation(current_flag_);
    RequestCancellation(current_wait_end_);
}

void SyncController::EndApplyWaitEarly() {
    std::lock_guard<std::mutex> lock(mutex_);
    RequestCancellation(current_wait_end_);
}

void SyncController::DisconnectStoredOrCached(const DocumentSyncConfig& loaded, const std::string& reason) {
    if (loaded.enabled && HasCompleteConnection(loaded)) {
        DisconnectInBackground(loaded, reason);
    } else if (cached_config_) {
        DisconnectInBackground(*cached_config_, reason);
    }
}

void SyncController::ForgetSession() {
    cached_config_.reset();
    schedule_.SessionEnded();
}

void SyncController::DisconnectInBackground(const DocumentSyncConfig& config, const std::string& reason) {
    if (!HasCompleteConnection(config)) return;
    try {
        background_.Post([disconnect = disconnect_, config = WithoutFixtureStates(config),
                          reason](const CancellationFlag& stop) { disconnect(config, reason, stop); });
    } catch (...) {
        // Closing the session is best effort; the service expires it anyway.
    }
}

void SyncController::RefreshCachedConfig(const DocumentSyncConfig& config) {
    if (!config.enabled || !HasCompleteConnection(config)) return;
    cached_config_ = WithoutFixtureStates(config);
}

}  // namespace RGSync
