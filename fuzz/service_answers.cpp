// The answers of the desktop service that the client reads: handshake,
// observation, commit, apply wait, acknowledgement and the discovery answer,
// each reader on the same body. (The disconnect, field catalog and revision
// inventory answers are not read: only their status counts.) Every string a
// reader returns must be valid UTF-8 and within the client's bounds. Members
// are read where they stand: the body held as a string value, or as a nested
// object, never gives a member of the answer around it. A whole answer cut
// short is never whole.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"
#include "service/json.h"
#include "service/local_discovery.h"
#include "service/service_limits.h"
#include "service/sync_service_client.h"

namespace {

using namespace RGSync;
using RGSyncFuzz::Check;
using RGSyncFuzz::CheckAllUtf8;
using RGSyncFuzz::CheckMapUtf8;
using RGSyncFuzz::CheckUtf8;

void CheckId(const std::string& id, const char* what) {
    CheckUtf8(id, what);
    Check(id.size() <= kMaxServiceIdBytes, what, id);
}

void CheckHandshake(const HandshakeResult& result) {
    CheckId(result.session_id, "handshake session_id");
    CheckUtf8(result.vw_version, "handshake vw_version");
    Check(result.field_mapping.size() <= kMaxServiceFieldEntries, "handshake field_mapping bound");
    CheckMapUtf8(result.field_mapping, "handshake field_mapping");
    for (const auto& [key, value] : result.field_mapping) {
        Check(key.size() <= kMaxServiceNameBytes && value.size() <= kMaxServiceNameBytes,
              "handshake field_mapping name bound", key);
    }
    Check(result.known_fields.size() <= kMaxServiceFieldEntries, "handshake known_fields bound");
    CheckAllUtf8(result.known_fields, "handshake known_fields");
    for (const std::string& name : result.known_fields) {
        Check(!name.empty() && name.size() <= kMaxServiceNameBytes, "handshake known_fields names", name);
    }
    CheckId(result.adoption_id, "handshake adoption_id");
    CheckUtf8(result.adoption_status, "handshake adoption status");
    Check(result.has_adoption == !result.adoption_id.empty(), "has_adoption follows adoption_id");
    Check(result.has_adoption || !result.inventory_required, "inventory_required only with an adoption");
}

// An answer whose own members follow `held` (a value holding the fuzzed
// body): only those members may be read.
void CheckMembersReadWhereTheyStand(const std::string& held) {
    const std::string answer = R"({"note":)" + held +
                               R"(,"accepted_candidate_count":3,"apply_available":false,"error_count":2,)"
                               R"("session_id":"s-x","sync_run_id":"run-x"})";
    Check(IsWholeJsonObject(answer), "an answer holding a whole value is whole", answer);
    const ObservationResult observation = ParseObservationResult(answer);
    Check(observation.sync_run_id == "run-x" && observation.accepted_candidate_count == 3 &&
              observation.candidate_change_count == 0 && observation.conflict_count == 0 &&
              !observation.snapshot_changed,
          "observation members read where they stand", answer);
    const CommitResult commit = ParseCommitResult(answer);
    Check(commit.error_count == 2 && commit.candidate_count == 0 && commit.committed_candidate_count == 0,
          "commit members read where they stand", answer);
    const ApplyWaitResult wait = ParseApplyWaitResult(answer);
    Check(wait.sync_run_id == "run-x" && !wait.apply_available && !wait.can_apply && !wait.wait_timed_out &&
              wait.retry_after_ms == 0,
          "apply wait members read where they stand", answer);
    const HandshakeResult handshake = ParseHandshakeResult(answer);
    Check(handshake.session_id == "s-x" && handshake.field_mapping.empty() && handshake.known_fields.empty() &&
              !handshake.has_adoption && !handshake.requires_full_observation,
          "handshake members read where they stand", answer);
    Check(ParseAckResult(answer).ack_count == 0, "ack members read where they stand", answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(RGSyncFuzz::AsText(data, size));
    CheckHandshake(ParseHandshakeResult(body));
    CheckId(ParseObservationResult(body).sync_run_id, "observation sync_run_id");
    (void)ParseCommitResult(body);
    CheckId(ParseApplyWaitResult(body).sync_run_id, "apply wait sync_run_id");
    (void)ParseAckResult(body);
    CheckMembersReadWhereTheyStand("\"" + EscapeJsonString(body) + "\"");
    const std::string trimmed = TrimWhitespace(body);
    if (IsWholeJsonObject(body)) {
        CheckMembersReadWhereTheyStand(trimmed);
        Check(!IsWholeJsonObject(trimmed.substr(0, trimmed.size() - 1)) &&
                  !IsWholeJsonObject(trimmed.substr(0, trimmed.size() / 2)),
              "a whole answer cut short is not whole", body);
        Check(!IsWholeJsonObject(trimmed + trimmed), "two answers are not one", body);
    }
    const HttpResponse answer{200, body};
    if (AnswersAsDesktopService(answer, 51000)) {
        Check(!AnswersAsDesktopService(answer, 51001), "a discovery answer names one port");
        Check(!AnswersAsDesktopService(HttpResponse{204, body}, 51000),
              "a discovery answer needs status 200");
    }
    return 0;
}
