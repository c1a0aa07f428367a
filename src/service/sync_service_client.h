#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/fixture_payload.h"
#include "service/cancellation_flag.h"
#include "service/http_transport.h"
#include "service/show_api_bodies.h"
#include "state/document_sync_config.h"

namespace RGSync {

struct HandshakeResult {
    std::string session_id;
    bool requires_full_observation = false;
    std::string vw_version;
    StringMap field_mapping;
    std::vector<std::string> known_fields;
    bool has_adoption = false;  // the adoption object holds a non-empty adoption_id
    bool inventory_required = false;
    std::string adoption_id;
    std::string adoption_status;
};

struct ObservationResult {
    std::string sync_run_id;
    int32_t candidate_change_count = 0;
    int32_t accepted_candidate_count = 0;
    int32_t conflict_count = 0;
    bool snapshot_changed = false;
};

struct CommitResult {
    int32_t candidate_count = 0;
    int32_t committed_candidate_count = 0;
    int32_t error_count = 0;
};

struct ApplyWaitResult {
    std::string sync_run_id;
    bool apply_available = false;
    bool can_apply = false;
    bool apply_blocked_by_review = false;
    bool wait_timed_out = false;
    int32_t pending_apply_instruction_count = 0;
    int32_t created_instruction_count = 0;
    int32_t requeued_instruction_count = 0;
    int32_t review_count = 0;
    int32_t retry_after_ms = 0;
};

// One instruction pulled from the service. `payload` is prepared for the
// apply engine: vectorworks_uid, rigbinder_fixture_id, operation,
// symbol_name, fixture_id and values come from the instruction; the run fills
// its instruction_id when it builds the apply batch.
struct ApplyInstruction {
    std::string instruction_id;   // never empty
    std::string vectorworks_uid;  // never empty
    std::string operation;        // "update_fields" when the service sent none
    std::optional<int32_t> fixture_id;
    std::vector<std::string> field_keys;
    FixturePayload payload;
};

struct ApplyPullResult {
    std::string sync_run_id;
    int32_t created_instruction_count = 0;
    int32_t requeued_instruction_count = 0;
    int32_t apply_instruction_count = 0;
    std::vector<ApplyInstruction> instructions;
};

struct AckResult {
    int32_t ack_count = 0;
    int32_t advanced_field_count = 0;
    int32_t error_count = 0;
    int32_t object_missing_count = 0;
};

// Timeouts of the client's requests. The defaults are the production values;
// tests shorten or lengthen them.
struct ServiceTimeouts {
    HttpTimeouts show_api = kShowApiTimeouts;
    HttpTimeouts discovery = kDiscoveryTimeouts;
};

// The client of the desktop service's show API. Every operation sends one
// POST (the handshake may first run local discovery) and returns the parsed
// response, or throws UserFacingSyncError with a sentence for the user.
// Only a 2xx answer whose body is one whole JSON object counts: any other
// status (a redirect too: nothing was delivered) and a body cut short or
// followed by more fail the call with the operation's sentence. An empty
// body is whole only with 204, or as the apply wait's answer. Members
// missing from a whole body take the defaults above. The client holds nothing between calls and may be used from
// any thread.
class SyncServiceClient {
public:
    SyncServiceClient() = default;
    explicit SyncServiceClient(const ServiceTimeouts& timeouts, CancellationFlag cancellation = {})
        : timeouts_(timeouts), cancellation_(std::move(cancellation)) {}
    // Every request of this client ends early when the flag is raised.
    explicit SyncServiceClient(CancellationFlag cancellation) : cancellation_(std::move(cancellation)) {}
    // Every request, discovery's included, goes through `transport` (the
    // platform's when empty).
    SyncServiceClient(HttpTransport transport, const ServiceTimeouts& timeouts,
                      CancellationFlag cancellation = {})
        : timeouts_(timeouts), cancellation_(std::move(cancellation)), transport_(std::move(transport)) {}

    // Opens the sync session of a run. A loopback base URL is checked by
    // discovery first; when the service is found on another port,
    // config.base_url is replaced by the found one. Throws "The request was
    // canceled." when the flag is raised before, during discovery or while
    // the request ran. `cancellation` ends discovery and the request; without
    // it, the client's own flag does. Either flag raised fails the call.
    HandshakeResult Handshake(DocumentSyncConfig& config, const CancellationFlag& cancellation) const;

    // Closes the session; sends nothing when base_url, show_id or api_key is
    // empty. An empty reason is sent as "stopped". Like every operation below,
    // it sends nothing when the client's flag is raised, and ends the request
    // when the flag is raised while it runs ("The request was canceled.").
    void Disconnect(const DocumentSyncConfig& config, const std::string& reason) const;

    void PublishFieldCatalog(const DocumentSyncConfig& config, const std::string& session_id,
                             const std::vector<std::string>& field_names) const;

    void SendRevisionInventory(const DocumentSyncConfig& config, const std::string& session_id,
                               const std::string& adoption_id, const std::string& snapshot_hash,
                               const std::vector<FixturePayload>& payloads) const;

    // An empty observation type is sent as "delta".
    ObservationResult SendObservation(const DocumentSyncConfig& config, const std::string& session_id,
                                      const std::string& sync_run_id, const std::string& trigger,
                                      const std::string& observation_type, const std::string& snapshot_hash,
                                      const std::vector<FixturePayload>& payloads,
                                      const std::vector<std::string>& present_uids,
                                      const std::unordered_set<std::string>& locally_changed_uids) const;

    CommitResult CommitCandidates(const DocumentSyncConfig& config, const std::string& session_id,
                                  const std::string& sync_run_id, const std::string& trigger) const;

    ApplyWaitResult WaitForApply(const DocumentSyncConfig& config, const std::string& session_id,
                                 const std::string& sync_run_id, const std::string& trigger,
                                 int32_t wait_seconds) const;
    // The same wait, cut short when `wait_end` is raised before or while it
    // runs: it then ends as a wait that timed out with nothing to pull
    // (wait_timed_out set, nothing else), and nothing is sent when the flag
    // was raised first. An answer that arrived before the cut is returned as
    // it is. The request in flight follows `wait_end` only: whoever raises
    // the client's flag during the wait raises `wait_end` as well; the call
    // then fails with "The request was canceled." as above.
    ApplyWaitResult WaitForApply(const DocumentSyncConfig& config, const std::string& session_id,
                                 const std::string& sync_run_id, const std::string& trigger,
                                 int32_t wait_seconds, const CancellationFlag& wait_end) const;

    // Asks for, and takes, at most kApplyPullLimit (8) instructions.
    ApplyPullResult PullApplyInstructions(const DocumentSyncConfig& config, const std::string& session_id,
                                          const std::string& sync_run_id, const std::string& trigger) const;

    // Sends a body made by BuildApplyAckBody, moved to the current session:
    // its session_id is replaced by a non-empty `current_session_id`.
    AckResult AcknowledgeApply(const DocumentSyncConfig& config, const std::string& ack_body,
                               const std::string& current_session_id) const;

private:
    // Every request ends early when the client's flag is raised (and is not
    // sent when it was raised before).
    HttpResponse Post(const DocumentSyncConfig& config, const std::string& endpoint_path,
                      const std::string& body) const;
    HttpResponse Post(const DocumentSyncConfig& config, const std::string& endpoint_path,
                      const std::string& body, const CancellationFlag& cancellation) const;

    ServiceTimeouts timeouts_;
    CancellationFlag cancellation_;
    HttpTransport transport_;  // SendHttpRequest when empty
};

// The readers of the endpoints' answers (the disconnect, field catalog and
// inventory answers carry nothing the client reads). Missing or malformed
// members take the defaults of the records; none of them throws.
HandshakeResult ParseHandshakeResult(std::string_view body);
ObservationResult ParseObservationResult(std::string_view body);
CommitResult ParseCommitResult(std::string_view body);
ApplyWaitResult ParseApplyWaitResult(std::string_view body);
ApplyPullResult ParseApplyPullResult(std::string_view body);
AckResult ParseAckResult(std::string_view body);

// The instructions of a pull response, at most kApplyPullLimit (the first
// ones); elements without instruction_id or vectorworks_uid are dropped.
// Ids, names and field lists are bounded as service_limits.h says.
std::vector<ApplyInstruction> ParseApplyInstructions(std::string_view response);

// base_url (verbatim) + "/api/integrations/vectorworks/v2/shows/" + the show
// id as one percent-encoded path segment + "/" + endpoint_path.
std::string BuildShowApiUrl(const DocumentSyncConfig& config, std::string_view endpoint_path);

// One path segment with every byte but the unreserved characters
// (A-Z a-z 0-9 - . _ ~) percent-encoded, and the dot segments "." and ".."
// encoded too, so that an id can never name another path.
std::string EncodePathSegment(std::string_view text);

}  // namespace RGSync
