/*
 * Answers the plug-in's show API requests from a ReferenceShow. Handle checks a request in a fixed
 * order (path prefix, API key, method, show id, JSON body) and passes what is left to Dispatch.
 * Dispatch picks the endpoint, reads its members from the body, calls the show, writes a RECV line
 * to the event log and builds the JSON answer. Refusals go through one helper that logs the
 * details and sends the caller a short error code. Text from the request is made printable before
 * it is logged.
 */
#include "reference_service/protocol_handler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "reference_service/request_reading.h"
#include "reference_service/show_text.h"

namespace RGSync::Reference {

namespace {

using Json = nlohmann::json;

// A pull gets 8 instructions when it names no limit, and between 1 and 64 whatever it asks for.
constexpr int32_t kDefaultPullLimit = 8;
constexpr int32_t kLargestPullLimit = 64;
constexpr int64_t kSyncProtocolVersion = 2;

// Writes compact JSON on one line. Invalid UTF-8 in a string is replaced by the Unicode
// replacement character; by default the library would throw and the request would get no answer.
std::string Dump(const Json& body) {
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ScriptedResponse JsonAnswer(int status, const Json& body) {
    ScriptedResponse response;
    response.status = status;
    response.body = Dump(body);
    return response;
}

const char* YesNo(bool value) {
    return value ? "yes" : "no";
}

// Compares every byte whatever the first difference, so that the time taken
// tells nothing about how much of a guessed key was right.
bool SameSecret(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) {
        return false;
    }
    // Collects the differing bits of all positions: 'a' against 'b' adds 0x61 ^ 0x62 = 3, and a
    // bit once set stays set, so only equal texts end at 0.
    unsigned difference = 0;
    for (size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned>(static_cast<unsigned char>(given[i]) ^
                                            static_cast<unsigned char>(expected[i]));
    }
    return difference == 0;
}

// The result is 0 to 15, or -1 for a character that is no hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path segment with its %XX escapes decoded; nothing when one is broken.
std::optional<std::string> PercentDecode(std::string_view segment) {
    std::string decoded;
    decoded.reserve(segment.size());
    for (size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            decoded += segment[i];
            continue;
        }
        // Both digits must exist: in "a%4" the percent sign is at 1 and 1 + 2 reaches the size 3,
        // so the escape is broken. In "%41" index 2 is still inside.
        if (i + 2 >= segment.size()) {
            return std::nullopt;
        }
        const int high = HexValue(segment[i + 1]);
        const int low = HexValue(segment[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%41" gives 4 * 16 + 1 = 65, the letter A. The two digits are skipped and the result is
        // not decoded again, so "%2541" becomes "%41". A plus sign stays a plus sign.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

Json InstructionWireJson(const ShowInstruction& instruction) {
    Json element = {
        {"instruction_id", instruction.instruction_id},
        {"vectorworks_uid", instruction.vectorworks_uid},
        {"rigbinder_fixture_id", instruction.rigbinder_fixture_id},
        {"operation", instruction.operation},
        {"fixture_id", instruction.fixture_id},
        {"field_keys", instruction.field_keys},
        {"values", instruction.values},
    };
    // Left out of the answer when empty, where the other members are sent even if they are empty.
    if (!instruction.symbol_name.empty()) {
        element["symbol_name"] = instruction.symbol_name;
    }
    return element;
}

// Joins what the show made of an acknowledgement with what the plug-in sent. A result can look
// like: i7 applied created=U1 [Channel applied observed=12] "text" (note). Parts without content
// are left out, but an observed value that is present and empty still shows as "observed=".
std::string DescribeAck(const AckOutcome& outcome, const AckEntry& entry) {
    std::string text = Printable(outcome.instruction_id) + " " + Printable(outcome.status);
    if (!entry.created_vectorworks_uid.empty()) {
        text += " created=" + Printable(entry.created_vectorworks_uid);
    }
    if (!entry.fields.empty()) {
        text += " [";
        for (size_t i = 0; i < entry.fields.size(); ++i) {
            const FieldAck& field = entry.fields[i];
            text += (i > 0 ? ", " : "") + Printable(field.vw_field) + " " + Printable(field.status);
            if (field.observed_value) {
                text += " observed=" + Printable(*field.observed_value);
            }
        }
        text += "]";
    }
    if (!entry.message.empty()) {
        text += " \"" + Printable(entry.message) + "\"";
    }
    if (!outcome.note.empty()) {
        text += " (" + outcome.note + ")";
    }
    return text;
}

// Whole milliseconds from `start` to now.
int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

ReferenceProtocol::ReferenceProtocol(ReferenceShow& show, std::string show_id, std::string api_key,
                                     EventLog& log)
    : show_(show), show_id_(std::move(show_id)), api_key_(std::move(api_key)), log_(log) {}

// `account` goes to the log alone; the caller sees just the status and the `error` code, so
// details such as the reason for a refused key stay on this side.
ScriptedResponse ReferenceProtocol::Refuse(int status, const std::string& error, const std::string& account) {
    log_.Line("RECV refused status=" + std::to_string(status) + " " + account);
    return JsonAnswer(status, {{"error", error}});
}

std::optional<ScriptedResponse> ReferenceProtocol::Handle(const RecordedRequest& request) {
    // Taken before any other work, so that the logged duration includes the checks and the
    // parsing.
    const auto arrived = std::chrono::steady_clock::now();
    const std::string_view path = request.path;
    // Nothing means that the path is outside the show API and this handler neither answers nor
    // logs it.
    if (!path.starts_with(FakeSyncService::kShowApiPrefix)) {
        return std::nullopt;
    }
    const std::string_view rest = path.substr(FakeSyncService::kShowApiPrefix.size());
    const size_t slash = rest.find('/');
    // With "demo-show/apply/pull/" in `rest`, the show id is "demo-show" and the endpoint
    // "apply/pull/". Without a slash the endpoint is empty; the log then names all of `rest`, and
    // the request is refused below as an unknown show.
    const std::string endpoint(slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1));
    const std::string account = "endpoint=" + Printable(endpoint.empty() ? rest : endpoint);
    // The line of this request first, then whatever its change sets off.
    const ReferenceShow::HeldNotifications held(show_);

    // The key first: a caller without it learns nothing, not even whether
    // the show exists.
    const std::optional<std::string> key = request.Header("X-RG-API-Key");
    if (!key || !SameSecret(*key, api_key_)) {
        // This is the one refusal that is counted in the show. A missing and a wrong key get the
        // same answer and differ only in the log.
        show_.CountRejected();
        return Refuse(401, "invalid_api_key", account + (key ? " (wrong API key)" : " (no API key)"));
    }
    if (request.method != "POST") {
        return Refuse(405, "method_not_allowed", account + " method=" + Printable(request.method));
    }
    // The slash was looked for before decoding, so an escaped slash (%2F) belongs to the id and
    // does not split it. The decoded text is compared: "demo%2Dshow" matches "demo-show". A broken
    // escape ends as an unknown show.
    const std::optional<std::string> show_id =
        slash == std::string_view::npos ? std::nullopt : PercentDecode(rest.substr(0, slash));
    if (!show_id || *show_id != show_id_) {
        return Refuse(404, "show_not_found", account + " (unknown show)");
    }
    // Parsed without exceptions. An empty body is not valid JSON, so even an endpoint that needs
    // no members has to be sent an object such as {}.
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        return Refuse(400, "invalid_body", account + " (the body is not a JSON object)");
    }
    return Dispatch(endpoint, body, arrived);
}

// Endpoint names are compared exactly, closing slash included: "apply/pull" without it falls
// through to the unknown endpoint. Handle has already checked the key, the method, the show and
// that `body` is an object.
ScriptedResponse ReferenceProtocol::Dispatch(const std::string& endpoint, const Json& body,
                                             std::chrono::steady_clock::time_point arrived) {
    if (endpoint == "sessions/handshake/") {
        const HandshakeRequest request = ReadHandshakeRequest(body);
        // Checked before the show is called, so that a plug-in with another protocol version opens
        // no session.
        if (request.sync_protocol_version != kSyncProtocolVersion) {
            return Refuse(426, "unsupported_sync_protocol",
                          "endpoint=" + endpoint + " (sync protocol " +
                              std::to_string(request.sync_protocol_version) + ", expected " +
                              std::to_string(kSyncProtocolVersion) + ")");
        }
        const HandshakeAnswer answer = show_.Handshake(request);
        log_.Line("RECV handshake document=" + Printable(request.document_id) +
                  " plugin=" + Printable(request.plugin_version) + " -> session=" + answer.session_id +
                  " requires_full=" + YesNo(answer.requires_full_observation) +
                  " mapping=" + std::to_string(answer.field_mapping.size()));
        return JsonAnswer(200, {{"session_id", answer.session_id},
                                {"requires_full_observation", answer.requires_full_observation},
                                {"vw_version", answer.vw_version},
                                {"field_mapping", answer.field_mapping},
                                {"known_fields", answer.known_fields},
                                {"cursor", answer.cursor}});
    }
    if (endpoint == "sessions/disconnect/") {
        // The show is told nothing about the document or the reason; these two are read for the
        // log alone.
        show_.Disconnect();
        log_.Line("RECV disconnect document=" + Printable(TextMember(body, "document_id")) +
                  " reason=" + Printable(TextMember(body, "reason")));
        return JsonAnswer(200, Json::object());
    }
    if (endpoint == "fields/catalog/") {
        std::vector<std::string> fields = TextArrayMember(body, "fields");
        // The count is logged before the list is moved into the show, since the moved-from vector
        // no longer has a reliable size.
        log_.Line("RECV catalog fields=" + std::to_string(fields.size()));
        show_.PublishFieldCatalog(std::move(fields));
        return JsonAnswer(200, Json::object());
    }
    if (endpoint == "observations/") {
        const ObservationRequest request = ReadObservationRequest(body);
        // The show works first, because the run id and the counts in the log line come from its
        // answer.
        const ObservationAnswer answer = show_.Observe(request);
        log_.Line("RECV observation " + Printable(request.observation_type) +
                  " fixtures=" + std::to_string(request.objects.size()) +
                  " present=" + std::to_string(request.present_uids.size()) +
                  " locally_changed=" + std::to_string(request.locally_changed_uids.size()) +
                  " trigger=" + Printable(request.trigger) + " run=" + Printable(answer.sync_run_id) +
                  " -> new=" + std::to_string(answer.new_count) + " changed=" +
                  std::to_string(answer.changed_count) + " removed=" + std::to_string(answer.removed_count) +
                  " accepted=" + std::to_string(answer.accepted_candidate_count) +
                  " took=" + std::to_string(MillisecondsSince(arrived)) + "ms");
        return JsonAnswer(200, {{"sync_run_id", answer.sync_run_id},
                                {"candidate_change_count", answer.candidate_change_count},
                                {"accepted_candidate_count", answer.accepted_candidate_count},
                                {"conflict_count", answer.conflict_count},
                                {"snapshot_changed", answer.snapshot_changed}});
    }
    if (endpoint == "candidates/commit/") {
        // The run id is the only member read; the counts returned are those of the show.
        const std::string run = TextMember(body, "sync_run_id");
        const CommitAnswer answer = show_.Commit(run);
        log_.Line("RECV commit run=" + Printable(run) +
                  " -> committed=" + std::to_string(answer.committed_candidate_count));
        return JsonAnswer(200, {{"candidate_count", answer.candidate_count},
                                {"committed_candidate_count", answer.committed_candidate_count},
                                {"error_count", answer.error_count}});
    }
    if (endpoint == "apply/wait/") {
        const std::string run = TextMember(body, "sync_run_id");
        const int64_t asked = IntegerMember(body, "timeout_seconds", 0);
        // Keeps the wait between 0 and the longest one allowed: -5 becomes 0, which is also the
        // value used when the member is missing.
        const auto seconds = std::clamp<int64_t>(asked, 0, kLongestApplyWait.count());
        // The log line follows the wait, so it appears when the wait ends and not when the request
        // arrives. It shows the clamped seconds, not the number asked for.
        const ApplyWaitAnswer answer = show_.WaitForApply(std::chrono::seconds(seconds));
        log_.Line("RECV wait run=" + Printable(run) + " timeout=" + std::to_string(seconds) + "s -> " +
                  (answer.apply_available ? "available" : "timed_out") +
                  " pending=" + std::to_string(answer.pending_apply_instruction_count));
        // The run id is handed back as it came. The review flag and the last four numbers are
        // fixed here and do not depend on the show.
        return JsonAnswer(200, {{"sync_run_id", run},
                                {"apply_available", answer.apply_available},
                                {"can_apply", answer.can_apply},
                                {"apply_blocked_by_review", false},
                                {"wait_timed_out", answer.wait_timed_out},
                                {"pending_apply_instruction_count", answer.pending_apply_instruction_count},
                                {"created_instruction_count", 0},
                                {"requeued_instruction_count", 0},
                                {"review_count", 0},
                                {"retry_after_ms", 0}});
    }
    if (endpoint == "apply/pull/") {
        const std::string run = TextMember(body, "sync_run_id");
        // Clamped as 64 bits before it is narrowed: 4294967297 becomes 64, where narrowing first
        // would make it 1. A limit of 0 or less becomes 1.
        const auto limit = static_cast<int32_t>(
            std::clamp<int64_t>(IntegerMember(body, "limit", kDefaultPullLimit), 1, kLargestPullLimit));
        const ApplyPullAnswer answer = show_.Pull(limit);
        Json instructions = Json::array();
        std::string listed;
        for (const ShowInstruction& instruction : answer.instructions) {
            instructions.push_back(InstructionWireJson(instruction));
            // The first entry follows a colon and later ones a semicolon; with no instructions the
            // log line ends at the count.
            listed += (listed.empty() ? ": " : "; ") + DescribeInstruction(instruction);
        }
        log_.Line("RECV pull run=" + Printable(run) + " limit=" + std::to_string(limit) +
                  " -> instructions=" + std::to_string(answer.instructions.size()) + listed);
        const auto count = static_cast<int32_t>(answer.instructions.size());
        // Whatever was not requeued counts as created: 5 instructions with 2 requeued give 3.
        return JsonAnswer(200, {{"sync_run_id", run},
                                {"created_instruction_count", count - answer.requeued_instruction_count},
                                {"requeued_instruction_count", answer.requeued_instruction_count},
                                {"apply_instruction_count", count},
                                {"instructions", std::move(instructions)}});
    }
    if (endpoint == "apply/ack/") {
        const std::vector<AckEntry> entries = ReadAckEntries(body);
        const AckAnswer answer = show_.Acknowledge(entries);
        std::string listed;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Pairs by position, so Acknowledge has to return one outcome for every entry, in the
            // order of the entries.
            listed += (i == 0 ? ": " : "; ") + DescribeAck(answer.outcomes[i], entries[i]);
        }
        log_.Line("RECV ack acks=" + std::to_string(entries.size()) +
                  " -> advanced_fields=" + std::to_string(answer.advanced_field_count) + listed);
        return JsonAnswer(200, {{"ack_count", answer.ack_count},
                                {"advanced_field_count", answer.advanced_field_count},
                                {"error_count", answer.error_count},
                                {"object_missing_count", answer.object_missing_count}});
    }
    // Matches by prefix, as more path can follow. The error code of its own lets a caller tell
    // "nothing offered" from an endpoint that does not exist.
    if (endpoint.starts_with("revision-adoptions/")) {
        return Refuse(404, "no_revision_adoption",
                      "endpoint=" + Printable(endpoint) + " (no revision adoption was offered)");
    }
    // Reached with a valid key and show, so the answer can say that it is the endpoint that is
    // unknown.
    return Refuse(404, "unknown_endpoint", "endpoint=" + Printable(endpoint));
}

}  // namespace RGSync::Reference
