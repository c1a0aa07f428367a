/*
 * Turns each operation of the show API into one POST and its answer into a plain record. A writer
 * from show_api_bodies.h makes the body, Post sends it below the show's URL, AcceptedBody lets
 * through only a 2xx answer with an acceptable body, and a Parse function reads the members. The
 * parsers fill gaps with defaults and do not complain, so AcceptedBody has to come before them.
 * Handshake may replace base_url in the caller's config, and the later operations need that same
 * config to reach the service it found. Session and run ids pass through the caller, which hands
 * them back with each call.
 */
#include "service/sync_service_client.h"

#include <algorithm>

#include "service/json.h"
#include "service/local_discovery.h"
#include "service/service_limits.h"

namespace RGSync {

namespace {

// Starts and ends with a slash: the base URL is joined in front verbatim, so one that ends in a
// slash gives a double slash, and the show id follows directly.
constexpr std::string_view kShowApiPrefix = "/api/integrations/vectorworks/v2/shows/";
// A status that selects an operation's own sentence in MessageForServiceStatus.
constexpr uint32_t kAnswerCutShortStatus = 200;
// The one status under which an empty body is accepted from an operation that passes CutUnless204.
constexpr uint32_t kNoContentStatus = 204;

// A count that was left out and a count of 0 look the same to the caller. Where the difference
// matters, as with an instruction's fixture_id, FindJsonInt is called directly.
int32_t IntOrZero(std::string_view text, std::string_view key) {
    return FindJsonInt(text, key).value_or(0);
}

// Puts no bound on the length, unlike the two readers of ids and names below.
std::string StringOrEmpty(std::string_view text, std::string_view key) {
    return FindJsonString(text, key).value_or(std::string());
}

// A string member of at most `max_bytes`; empty when absent or longer.
std::string BoundedStringOrEmpty(std::string_view text, std::string_view key, size_t max_bytes) {
    std::optional<std::string> value = FindJsonString(text, key);
    // With the limit of 1024, a string of 1024 bytes is kept and one of 1025 becomes empty. It is
    // not shortened, because a shortened id would be a different id.
    if (!value || value->size() > max_bytes) {
        return std::string();
    }
    return std::move(*value);
}

// Too long reads the same as missing, so the checks for an empty id further down cover both cases.
std::string IdOrEmpty(std::string_view text, std::string_view key) {
    return BoundedStringOrEmpty(text, key, kMaxServiceIdBytes);
}

std::string NameOrEmpty(std::string_view text, std::string_view key) {
    return BoundedStringOrEmpty(text, key, kMaxServiceNameBytes);
}

// A list of field names: the first kMaxServiceFieldEntries, without names
// that are too long.
std::vector<std::string> FieldNames(std::string_view text, std::string_view key) {
    // The entry limit is applied before the length filter, so a dropped name makes no room for a
    // later one: of 4097 names with one overlong among the first 4096, 4095 remain.
    std::vector<std::string> names = FindJsonStringArrayUpTo(text, key, kMaxServiceFieldEntries);
    std::erase_if(names, [](const std::string& name) { return name.size() > kMaxServiceNameBytes; });
    return names;
}

// A map keyed by field names: the first kMaxServiceFieldEntries keys, without
// keys that are too long, and without values that are too long when the
// values are names as well.
StringMap FieldMap(std::string_view text, std::string_view key, bool values_are_names) {
    StringMap map = FindJsonStringMapUpTo(text, key, kMaxServiceFieldEntries);
    // An entry goes as a whole: in a map of names an overlong value takes its key with it.
    // Otherwise the values are kept at whatever length they have.
    std::erase_if(map, [values_are_names](const auto& entry) {
        return entry.first.size() > kMaxServiceNameBytes ||
               (values_are_names && entry.second.size() > kMaxServiceNameBytes);
    });
    return map;
}

// Throws the plain UserFacingSyncError, not ServiceStatusError, so a caller that looks for a
// status does not take a stop for an answer of the service.
void ThrowIfCancelled(const CancellationFlag& cancellation) {
    if (IsCancellationRequested(cancellation)) {
        throw UserFacingSyncError(std::string(kRequestCanceledMessage));
    }
}

// What an answer without a body is.
enum class EmptyAnswer {
    // Said in full only with 204 (No Content); with any other status it is an
    // answer cut off before its first byte.
    CutUnless204,
    // The apply wait's: an empty answer, or one of nothing but the white
    // space a service may send to keep a held wait open, is a wait that
    // found nothing; reading it so loses nothing.
    NothingFound,
};

// The body of an answer the service gave in full: a 2xx status (anything
// else, a redirect included, throws the operation's sentence for that
// status: nothing was delivered), and a body that is one whole object (or
// empty, as `empty` allows). A body cut short or followed by more would
// still give the members before the cut, each read as if the service meant
// nothing else; the call fails instead, with the operation's own sentence.
std::string AcceptedBody(HttpResponse response, SyncOperation operation,
                         EmptyAnswer empty = EmptyAnswer::CutUnless204) {
    // Judged before the body, which is not read at all for an error status. The status travels
    // with the exception, for callers that must tell a lasting rejection from a passing one.
    if (response.status < 200 || response.status > 299) {
        throw ServiceStatusError(MessageForServiceStatus(operation, response.status), response.status);
    }
    // A body of two spaces with status 200 trims to nothing: it fails for CutUnless204 and passes
    // for NothingFound. With 204 it passes for both. A body that is not blank must be a whole
    // object whatever the 2xx status.
    const bool whole = TrimWhitespace(response.body).empty()
                           ? empty == EmptyAnswer::NothingFound || response.status == kNoContentStatus
                           : IsWholeJsonObject(response.body);
    if (!whole) {
        // The constant only picks the sentence; the real status may be another 2xx. The exception
        // carries no status, so nobody can read this failure as a rejection by the service.
        throw UserFacingSyncError(MessageForServiceStatus(operation, kAnswerCutShortStatus));
    }
    // The body is a member of the parameter, which a return does not move by itself; without
    // std::move it would be copied.
    return std::move(response.body);
}

}  // namespace

HandshakeResult ParseHandshakeResult(std::string_view body) {
    HandshakeResult result;
    result.session_id = IdOrEmpty(body, "session_id");
    result.requires_full_observation = FindJsonBool(body, "requires_full_observation");
    result.vw_version = NameOrEmpty(body, "vw_version");
    result.field_mapping = FieldMap(body, "field_mapping", /*values_are_names=*/true);
    result.known_fields = FieldNames(body, "known_fields");
    // Its members are looked up in the text of the nested object alone, so a "status" elsewhere in
    // the answer cannot stand in for the adoption's.
    if (const std::optional<std::string> adoption = FindJsonObject(body, "adoption")) {
        result.adoption_id = IdOrEmpty(*adoption, "adoption_id");
        result.adoption_status = StringOrEmpty(*adoption, "status");
        // An adoption without a usable id counts as none, since SendRevisionInventory refuses an
        // empty id.
        result.has_adoption = !result.adoption_id.empty();
        // Tied to has_adoption, so a caller that tests only this flag still has an id to send the
        // inventory under. With "inventory_required" true but no adoption_id, both flags stay
        // false.
        result.inventory_required = result.has_adoption && FindJsonBool(*adoption, "inventory_required");
    }
    return result;
}

ObservationResult ParseObservationResult(std::string_view body) {
    ObservationResult result;
    result.sync_run_id = IdOrEmpty(body, "sync_run_id");
    result.candidate_change_count = IntOrZero(body, "candidate_change_count");
    result.accepted_candidate_count = IntOrZero(body, "accepted_candidate_count");
    result.conflict_count = IntOrZero(body, "conflict_count");
    result.snapshot_changed = FindJsonBool(body, "snapshot_changed");
    return result;
}

CommitResult ParseCommitResult(std::string_view body) {
    CommitResult result;
    result.candidate_count = IntOrZero(body, "candidate_count");
    result.committed_candidate_count = IntOrZero(body, "committed_candidate_count");
    // Errors counted in a 2xx answer do not fail the call; the caller learns of them only from
    // this number.
    result.error_count = IntOrZero(body, "error_count");
    return result;
}

// An empty body gets this far from the apply wait and gives all defaults. wait_timed_out is then
// false, unlike in the record that the cut-short wait returns.
ApplyWaitResult ParseApplyWaitResult(std::string_view body) {
    ApplyWaitResult result;
    result.sync_run_id = IdOrEmpty(body, "sync_run_id");
    result.apply_available = FindJsonBool(body, "apply_available");
    result.can_apply = FindJsonBool(body, "can_apply");
    result.apply_blocked_by_review = FindJsonBool(body, "apply_blocked_by_review");
    result.wait_timed_out = FindJsonBool(body, "wait_timed_out");
    result.pending_apply_instruction_count = IntOrZero(body, "pending_apply_instruction_count");
    result.created_instruction_count = IntOrZero(body, "created_instruction_count");
    result.requeued_instruction_count = IntOrZero(body, "requeued_instruction_count");
    result.review_count = IntOrZero(body, "review_count");
    // Passed on without a range check; 0 stands both for a delay of zero and for none sent.
    result.retry_after_ms = IntOrZero(body, "retry_after_ms");
    return result;
}

ApplyPullResult ParseApplyPullResult(std::string_view body) {
    ApplyPullResult result;
    result.sync_run_id = IdOrEmpty(body, "sync_run_id");
    result.created_instruction_count = IntOrZero(body, "created_instruction_count");
    result.requeued_instruction_count = IntOrZero(body, "requeued_instruction_count");
    // The service's own figure. It can differ from the size of the list below, which leaves out
    // elements without ids and stops at kApplyPullLimit.
    result.apply_instruction_count = IntOrZero(body, "apply_instruction_count");
    result.instructions = ParseApplyInstructions(body);
    return result;
}

AckResult ParseAckResult(std::string_view body) {
    AckResult result;
    result.ack_count = IntOrZero(body, "ack_count");
    result.advanced_field_count = IntOrZero(body, "advanced_field_count");
    result.error_count = IntOrZero(body, "error_count");
    result.object_missing_count = IntOrZero(body, "object_missing_count");
    return result;
}

namespace {

// Fills the instruction and the payload inside it side by side, so the uid, operation and
// fixture_id they share must be settled before they are copied across.
std::optional<ApplyInstruction> ParseApplyInstruction(std::string_view element) {
    ApplyInstruction instruction;
    FixturePayload& payload = instruction.payload;
    instruction.instruction_id = IdOrEmpty(element, "instruction_id");
    instruction.vectorworks_uid = IdOrEmpty(element, "vectorworks_uid");
    payload.vectorworks_uid = instruction.vectorworks_uid;
    payload.rigbinder_fixture_id = IdOrEmpty(element, "rigbinder_fixture_id");
    instruction.operation = StringOrEmpty(element, "operation");
    // The default goes in before the copy to the payload; the other way round the payload would
    // keep an empty operation.
    if (instruction.operation.empty()) {
        instruction.operation = "update_fields";
    }
    payload.operation = instruction.operation;
    payload.symbol_name = NameOrEmpty(element, "symbol_name");
    // Stays empty when the service sent none, so that a missing id is not mistaken for fixture 0.
    instruction.fixture_id = FindJsonInt(element, "fixture_id");
    payload.fixture_id = instruction.fixture_id;
    instruction.field_keys = FieldNames(element, "field_keys");
    payload.values = FieldMap(element, "values", /*values_are_names=*/false);
    // The two places are not merged: one usable entry in the instruction's own "values" is enough
    // for "patch" to be ignored. The patch is also read when the length filter has removed all
    // entries.
    if (payload.values.empty()) {
        // Field values sent inside the instruction's "patch" object.
        if (const std::optional<std::string> patch = FindJsonObject(element, "patch")) {
            payload.values = FieldMap(*patch, "values", /*values_are_names=*/false);
        }
    }
    // Tests the bounded ids, so an id of more than 1024 bytes drops the instruction just as a
    // missing one does.
    if (instruction.instruction_id.empty() || instruction.vectorworks_uid.empty()) {
        return std::nullopt;
    }
    return instruction;
}

// Written out as ranges because isalnum depends on the locale and is undefined for negative char
// values, which bytes of UTF-8 text can be.
bool IsUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string EncodePathSegment(std::string_view text) {
    // A dot is unreserved, so the loop below would leave these two as they are. Longer runs such
    // as "..." do go through the loop unchanged.
    if (text == "." || text == "..") {
        return text.size() == 1 ? "%2E" : "%2E%2E";
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        if (IsUnreserved(c)) {
            encoded += c;
        } else {
            // Where char is signed, a byte from 0x80 up would be negative and give a negative
            // index into kHex. As unsigned, 0xC3 splits into 12 and 3 and becomes "%C3".
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHex[byte >> 4U];
            encoded += kHex[byte & 0x0FU];
        }
    }
    return encoded;
}

std::string BuildShowApiUrl(const DocumentSyncConfig& config, std::string_view endpoint_path) {
    std::string url = config.base_url;
    url += kShowApiPrefix;
    url += EncodePathSegment(config.show_id);
    url += '/';
    // Joined without encoding, because it contains slashes that must remain separators; a caller
    // that puts an id into it encodes the id first. Show "a/b" with "apply/pull/" ends in
    // "shows/a%2Fb/apply/pull/".
    url += endpoint_path;
    return url;
}

std::vector<ApplyInstruction> ParseApplyInstructions(std::string_view response) {
    std::vector<ApplyInstruction> instructions;
    VisitJsonObjectArray(response, "instructions", [&instructions](std::string_view element) {
        if (std::optional<ApplyInstruction> instruction = ParseApplyInstruction(element)) {
            instructions.push_back(std::move(*instruction));
        }
        // Counts the instructions kept, not the elements seen: when the first two of ten elements
        // lack an id, the other eight are all taken.
        return instructions.size() < static_cast<size_t>(kApplyPullLimit);
    });
    return instructions;
}

HttpResponse SyncServiceClient::Post(const DocumentSyncConfig& config, const std::string& endpoint_path,
                                     const std::string& body) const {
    return Post(config, endpoint_path, body, cancellation_);
}

// The flag given here takes the place of the client's own and is not added to it. A caller that
// passes another flag has to test cancellation_ itself, as Handshake and WaitForApply do.
HttpResponse SyncServiceClient::Post(const DocumentSyncConfig& config, const std::string& endpoint_path,
                                     const std::string& body, const CancellationFlag& cancellation) const {
    const std::string url = BuildShowApiUrl(config, endpoint_path);
    // The same timeouts hold for the apply wait, so they have to leave room for wait_seconds.
    if (transport_) return transport_("POST", url, config.api_key, body, timeouts_.show_api, cancellation);
    return SendHttpRequest("POST", url, config.api_key, body, timeouts_.show_api, cancellation);
}

HandshakeResult SyncServiceClient::Handshake(DocumentSyncConfig& config,
                                             const CancellationFlag& cancellation) const {
    ThrowIfCancelled(cancellation);
    // Both flags are tested here and again after the request, because discovery and the request
    // follow only one of them. With a run's flag given, a raised client flag is noticed only at
    // these points.
    ThrowIfCancelled(cancellation_);
    // The run's flag given here ends discovery and the request; without one,
    // the client's own flag does.
    const CancellationFlag& flag = cancellation ? cancellation : cancellation_;
    const DiscoveryOutcome discovery =
        DiscoverLocalService(config.base_url, flag, timeouts_.discovery, kDesktopDiscoveryRange, transport_);
    switch (discovery.status) {
        case DiscoveryStatus::NotLoopback:
            break;
        case DiscoveryStatus::Cancelled:
            throw UserFacingSyncError(std::string(kRequestCanceledMessage));
        case DiscoveryStatus::NotFound:
            throw UserFacingSyncError(std::string(kDesktopAppNotFoundMessage));
        case DiscoveryStatus::Found:
            // Must precede the Post, which builds its URL from config. The new URL stays in the
            // caller's config even when the handshake then fails.
            config.base_url = discovery.base_url;
            break;
    }
    HttpResponse response = Post(config, "sessions/handshake/", WriteHandshakeBody(config), flag);
    // A stop requested while the request ran discards even a good answer.
    ThrowIfCancelled(cancellation);
    ThrowIfCancelled(cancellation_);
    // A handshake cut short would pass for one without a field mapping, and
    // the drawing would then be observed without its fields.
    return ParseHandshakeResult(AcceptedBody(std::move(response), SyncOperation::StartSession));
}

void SyncServiceClient::Disconnect(const DocumentSyncConfig& config, const std::string& reason) const {
    // Without a complete setup the call is a quiet success, whereas PublishFieldCatalog treats the
    // same gap as an error.
    if (config.base_url.empty() || config.show_id.empty() || config.api_key.empty()) {
        return;
    }
    // Called for its checks alone, the body being discarded. A refused disconnect therefore
    // throws, and a caller that is shutting down must expect that.
    AcceptedBody(Post(config, "sessions/disconnect/", WriteDisconnectBody(config, reason)),
                 SyncOperation::CloseSession);
}

void SyncServiceClient::PublishFieldCatalog(const DocumentSyncConfig& config, const std::string& session_id,
                                            const std::vector<std::string>& field_names) const {
    // Returning quietly here would let the caller believe the catalog had been delivered.
    if (config.base_url.empty() || config.show_id.empty() || config.api_key.empty()) {
        throw UserFacingSyncError("The sync setup is incomplete.");
    }
    AcceptedBody(Post(config, "fields/catalog/", WriteFieldCatalogBody(config, session_id, field_names)),
                 SyncOperation::FieldCatalog);
}

void SyncServiceClient::SendRevisionInventory(const DocumentSyncConfig& config, const std::string& session_id,
                                              const std::string& adoption_id,
                                              const std::string& snapshot_hash,
                                              const std::vector<FixturePayload>& payloads) const {
    // An empty id would otherwise give the path "revision-adoptions//inventory/".
    if (adoption_id.empty()) {
        throw UserFacingSyncError("The revision adoption session is missing.");
    }
    // The id is encoded here because BuildShowApiUrl encodes only the show id. A failure shows the
    // same sentence as one of SendObservation, as both use SendChanges.
    AcceptedBody(Post(config, "revision-adoptions/" + EncodePathSegment(adoption_id) + "/inventory/",
                      WriteRevisionInventoryBody(config, session_id, snapshot_hash, payloads)),
                 SyncOperation::SendChanges);
}

ObservationResult SyncServiceClient::SendObservation(
    const DocumentSyncConfig& config, const std::string& session_id, const std::string& sync_run_id,
    const std::string& trigger, const std::string& observation_type, const std::string& snapshot_hash,
    const std::vector<FixturePayload>& payloads, const std::vector<std::string>& present_uids,
    const std::unordered_set<std::string>& locally_changed_uids) const {
    const std::string body =
        WriteObservationBody(config, session_id, sync_run_id, trigger, observation_type, snapshot_hash,
                             payloads, present_uids, locally_changed_uids);
    // The sync_run_id in the result is what the service answered, not the argument repeated, and
    // is empty when the answer has none.
    return ParseObservationResult(
        AcceptedBody(Post(config, "observations/", body), SyncOperation::SendChanges));
}

CommitResult SyncServiceClient::CommitCandidates(const DocumentSyncConfig& config,
                                                 const std::string& session_id,
                                                 const std::string& sync_run_id,
                                                 const std::string& trigger) const {
    return ParseCommitResult(AcceptedBody(
        Post(config, "candidates/commit/", WriteCommitBody(config, session_id, sync_run_id, trigger)),
        SyncOperation::SaveChanges));
}

ApplyWaitResult SyncServiceClient::WaitForApply(const DocumentSyncConfig& config,
                                                const std::string& session_id, const std::string& sync_run_id,
                                                const std::string& trigger, int32_t wait_seconds) const {
    return ParseApplyWaitResult(
        AcceptedBody(Post(config, "apply/wait/",
                          WriteApplyWaitBody(config, session_id, sync_run_id, trigger, wait_seconds)),
                     SyncOperation::CheckApply, EmptyAnswer::NothingFound));
}

ApplyWaitResult SyncServiceClient::WaitForApply(const DocumentSyncConfig& config,
                                                const std::string& session_id, const std::string& sync_run_id,
                                                const std::string& trigger, int32_t wait_seconds,
                                                const CancellationFlag& wait_end) const {
    // Handing an empty flag to Post would put it in place of the client's own, and a stop of the
    // client would no longer end the request.
    if (!wait_end) return WaitForApply(config, session_id, sync_run_id, trigger, wait_seconds);
    // Comes before the test of wait_end: when both flags are up, the client is being stopped, and
    // that must fail the call, not look like a wait that ran out.
    ThrowIfCancelled(cancellation_);
    ApplyWaitResult cut;
    cut.wait_timed_out = true;
    if (IsCancellationRequested(wait_end)) return cut;
    HttpResponse response;
    try {
        response = Post(config, "apply/wait/",
                        WriteApplyWaitBody(config, session_id, sync_run_id, trigger, wait_seconds), wait_end);
    } catch (const UserFacingSyncError&) {
        // Same order as before the request. A failure with only wait_end raised counts as the cut;
        // with neither flag raised it is a real one and is rethrown with its type and status
        // intact.
        ThrowIfCancelled(cancellation_);
        if (IsCancellationRequested(wait_end)) return cut;
        throw;
    }
    // Outside the try block, so an error status or a body cut short still fails the call even if
    // wait_end has been raised by now.
    return ParseApplyWaitResult(
        AcceptedBody(std::move(response), SyncOperation::CheckApply, EmptyAnswer::NothingFound));
}

ApplyPullResult SyncServiceClient::PullApplyInstructions(const DocumentSyncConfig& config,
                                                         const std::string& session_id,
                                                         const std::string& sync_run_id,
                                                         const std::string& trigger) const {
    // An answer whose instructions were all dropped still succeeds, with an empty list.
    return ParseApplyPullResult(AcceptedBody(
        Post(config, "apply/pull/", WriteApplyPullBody(config, session_id, sync_run_id, trigger)),
        SyncOperation::DownloadApply));
}

AckResult SyncServiceClient::AcknowledgeApply(const DocumentSyncConfig& config, const std::string& ack_body,
                                              const std::string& current_session_id) const {
    // MoveAckBodyToSession works on its own copy, so the caller's ack_body stays as it was and can
    // be sent again under a later session if this call throws.
    return ParseAckResult(
        AcceptedBody(Post(config, "apply/ack/", MoveAckBodyToSession(ack_body, current_session_id)),
                     SyncOperation::ConfirmApply));
}

}  // namespace RGSync
