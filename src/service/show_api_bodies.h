#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/fixture_payload.h"
#include "state/document_sync_config.h"

namespace RGSync {

// The request bodies of the show API: compact JSON written left to right,
// members in a fixed order, every string value escaped, identity members
// first.

// Appends "value" (quoted and escaped).
void AppendJsonString(std::string& out, std::string_view value);

// Appends ,"name":"value".
void AppendJsonStringMember(std::string& out, std::string_view name, std::string_view value);

// "vw-client-" + document_guid, or "vw-client" without a document guid.
std::string MakeClientId(const DocumentSyncConfig& config);

// Appends the identity members every request body starts with: client_id,
// document_id, and session_id when `session_id` is not empty.
void WriteSyncIdentity(std::string& out, const DocumentSyncConfig& config, std::string_view session_id);

std::string WriteHandshakeBody(const DocumentSyncConfig& config);
std::string WriteDisconnectBody(const DocumentSyncConfig& config, std::string_view reason);
std::string WriteFieldCatalogBody(const DocumentSyncConfig& config, std::string_view session_id,
                                  const std::vector<std::string>& field_names);
std::string WriteRevisionInventoryBody(const DocumentSyncConfig& config, std::string_view session_id,
                                       std::string_view snapshot_hash,
                                       const std::vector<FixturePayload>& payloads);
std::string WriteObservationBody(const DocumentSyncConfig& config, std::string_view session_id,
                                 std::string_view sync_run_id, std::string_view trigger,
                                 std::string_view observation_type, std::string_view snapshot_hash,
                                 const std::vector<FixturePayload>& payloads,
                                 const std::vector<std::string>& present_uids,
                                 const std::unordered_set<std::string>& locally_changed_uids);
std::string WriteCommitBody(const DocumentSyncConfig& config, std::string_view session_id,
                            std::string_view sync_run_id, std::string_view trigger);
std::string WriteApplyWaitBody(const DocumentSyncConfig& config, std::string_view session_id,
                               std::string_view sync_run_id, std::string_view trigger, int32_t wait_seconds);
std::string WriteApplyPullBody(const DocumentSyncConfig& config, std::string_view session_id,
                               std::string_view sync_run_id, std::string_view trigger);

// The acknowledgement body with the value of its first "session_id" member
// replaced by `session_id`; unchanged when `session_id` is empty or the body
// has no such string member.
std::string MoveAckBodyToSession(std::string body, std::string_view session_id);

}  // namespace RGSync
