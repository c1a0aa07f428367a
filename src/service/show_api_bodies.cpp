/*
 * Builds the JSON request bodies by appending text to one string from left to right, so the order
 * of the calls is the order of the members. Each body starts in BeginBody, which writes the
 * opening brace and the identity members; every later member can therefore begin with a comma.
 * Bodies that belong to a sync run go through WriteRunBody, which adds the run id and the trigger.
 * These helpers leave the object open, and the public writer adds the closing brace.
 * MoveAckBodyToSession instead edits a finished body in place.
 */
#include "service/show_api_bodies.h"

#include "service/json.h"
#include "service/plugin_version.h"
#include "service/service_limits.h"

namespace RGSync {

namespace {

// The result may point into `config`, which must outlive it. Both branches are views on purpose:
// mixing a literal with the std::string would create a temporary, and the view would dangle.
std::string_view VersionOrDefault(const DocumentSyncConfig& config) {
    return config.vw_version.empty() ? std::string_view("2027") : std::string_view(config.vw_version);
}

// The element format shared by observations and revision inventories.
void AppendObjects(std::string& out, const std::vector<FixturePayload>& payloads) {
    // The leading comma relies on a member already standing in the object, which BeginBody
    // guarantees.
    out += ",\"objects\":[";
    bool first = true;
    for (const FixturePayload& payload : payloads) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += "{\"vectorworks_uid\":";
        AppendJsonString(out, payload.vectorworks_uid);
        AppendJsonStringMember(out, "rigbinder_fixture_id", payload.rigbinder_fixture_id);
        AppendJsonStringMember(out, "field_hash", payload.field_hash);
        out += ",\"fields\":";
        // `values` stands in when `fields` is empty. EstimateObjectsSize makes the same choice, so
        // change both together.
        WriteJsonStringMap(out, payload.fields.empty() ? payload.values : payload.fields);
        out += '}';
    }
    out += ']';
}

// A rough size of the objects array, so that large bodies grow once.
size_t EstimateObjectsSize(const std::vector<FixturePayload>& payloads) {
    size_t size = 0;
    for (const FixturePayload& payload : payloads) {
        // The fixed text of one element, with its comma, quotes and an empty fields map, is 77
        // characters, so 96 leaves some room.
        size += 96 + payload.vectorworks_uid.size() + payload.rigbinder_fixture_id.size() +
                payload.field_hash.size();
        for (const auto& [key, value] : payload.fields.empty() ? payload.values : payload.fields) {
            // Four quotes, a colon and a comma. Characters added by escaping are not counted; the
            // string then simply grows again.
            size += key.size() + value.size() + 6;
        }
    }
    return size;
}

// Returns an object that is still open: the caller must append the closing brace. An empty
// `session_id` leaves that member out.
std::string BeginBody(const DocumentSyncConfig& config, std::string_view session_id) {
    std::string out = "{";
    WriteSyncIdentity(out, config, session_id);
    return out;
}

// Also returns an open object. Unlike the session id, the run id and the trigger are written even
// when empty.
std::string WriteRunBody(const DocumentSyncConfig& config, std::string_view session_id,
                         std::string_view sync_run_id, std::string_view trigger) {
    std::string out = BeginBody(config, session_id);
    AppendJsonStringMember(out, "sync_run_id", sync_run_id);
    AppendJsonStringMember(out, "trigger", trigger);
    return out;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view value) {
    out += '"';
    AppendEscapedJsonString(out, value);
    out += '"';
}

// `name` is appended without escaping, so it must be a plain literal. The leading comma means this
// can't write the first member of an object.
void AppendJsonStringMember(std::string& out, std::string_view name, std::string_view value) {
    out += ",\"";
    out += name;
    out += "\":";
    AppendJsonString(out, value);
}

std::string MakeClientId(const DocumentSyncConfig& config) {
    return config.document_guid.empty() ? std::string("vw-client") : "vw-client-" + config.document_guid;
}

void WriteSyncIdentity(std::string& out, const DocumentSyncConfig& config, std::string_view session_id) {
    // With the guid "A1" this gives client_id "vw-client-A1" and document_id "A1"; without a guid
    // both members are "vw-client".
    const std::string client_id = MakeClientId(config);
    out += "\"client_id\":";
    AppendJsonString(out, client_id);
    AppendJsonStringMember(out, "document_id",
                           config.document_guid.empty() ? client_id : config.document_guid);
    if (!session_id.empty()) {
        AppendJsonStringMember(out, "session_id", session_id);
    }
}

std::string WriteHandshakeBody(const DocumentSyncConfig& config) {
    // No session id yet: the answer to this request is what supplies it.
    std::string out = BeginBody(config, "");
    AppendJsonStringMember(out, "document_identity", config.document_identity);
    AppendJsonStringMember(out, "vw_version", VersionOrDefault(config));
    AppendJsonStringMember(out, "plugin_version", kPluginVersion);
    out += ",\"native_default_geometry\":true,\"sync_protocol_version\":";
    out += std::to_string(kSyncProtocolVersion);
    // The last two braces close the capabilities and then the body.
    out += ",\"capabilities\":{\"apply_ack\":true,\"field_catalog\":true}}";
    return out;
}

std::string WriteDisconnectBody(const DocumentSyncConfig& config, std::string_view reason) {
    // The disconnect body carries no session id, so the client and document ids alone say who is
    // leaving.
    std::string out = BeginBody(config, "");
    AppendJsonStringMember(out, "reason", reason.empty() ? std::string_view("stopped") : reason);
    out += '}';
    return out;
}

std::string WriteFieldCatalogBody(const DocumentSyncConfig& config, std::string_view session_id,
                                  const std::vector<std::string>& field_names) {
    std::string out = BeginBody(config, session_id);
    AppendJsonStringMember(out, "vw_version", VersionOrDefault(config));
    out += ",\"fields\":[";
    // Names go out in the order given, with no filter for empty or repeated ones.
    bool first = true;
    for (const std::string& name : field_names) {
        if (!first) {
            out += ',';
        }
        first = false;
        AppendJsonString(out, name);
    }
    out += "]}";
    return out;
}

std::string WriteRevisionInventoryBody(const DocumentSyncConfig& config, std::string_view session_id,
                                       std::string_view snapshot_hash,
                                       const std::vector<FixturePayload>& payloads) {
    std::string out = BeginBody(config, session_id);
    // Besides the hash and the objects, 33 characters are still to come, which the 64 covers.
    out.reserve(out.size() + 64 + snapshot_hash.size() + EstimateObjectsSize(payloads));
    AppendJsonStringMember(out, "snapshot_hash", snapshot_hash);
    AppendObjects(out, payloads);
    out += '}';
    return out;
}

std::string WriteObservationBody(const DocumentSyncConfig& config, std::string_view session_id,
                                 std::string_view sync_run_id, std::string_view trigger,
                                 std::string_view observation_type, std::string_view snapshot_hash,
                                 const std::vector<FixturePayload>& payloads,
                                 const std::vector<std::string>& present_uids,
                                 const std::unordered_set<std::string>& locally_changed_uids) {
    std::string out = WriteRunBody(config, session_id, sync_run_id, trigger);
    size_t uid_bytes = 0;
    for (const std::string& uid : present_uids) {
        // Two quotes and a comma for each uid.
        uid_bytes += uid.size() + 3;
    }
    for (const std::string& uid : locally_changed_uids) {
        uid_bytes += uid.size() + 3;
    }
    // The fixed text still to come is 99 characters, plus the observation type, such as the 5 of
    // "delta".
    out.reserve(out.size() + 128 + snapshot_hash.size() + EstimateObjectsSize(payloads) + uid_bytes);
    AppendJsonStringMember(out, "observation_type",
                           observation_type.empty() ? std::string_view("delta") : observation_type);
    AppendJsonStringMember(out, "snapshot_hash", snapshot_hash);
    AppendObjects(out, payloads);
    out += ",\"present_uids\":[";
    bool first = true;
    for (const std::string& uid : present_uids) {
        if (!first) {
            out += ',';
        }
        first = false;
        AppendJsonString(out, uid);
    }
    out += "],\"locally_changed_uids\":[";
    // Reset for the second array; otherwise it would open with a comma.
    first = true;
    for (const std::string& uid : locally_changed_uids) {
        // Skipped before the comma is written, so a set of "" and "a" gives ["a"] with no stray
        // comma. The set has no defined order, so equal sets may produce different text.
        if (uid.empty()) {
            continue;
        }
        if (!first) {
            out += ',';
        }
        first = false;
        AppendJsonString(out, uid);
    }
    out += "]}";
    return out;
}

std::string WriteCommitBody(const DocumentSyncConfig& config, std::string_view session_id,
                            std::string_view sync_run_id, std::string_view trigger) {
    std::string out = WriteRunBody(config, session_id, sync_run_id, trigger);
    out += '}';
    return out;
}

std::string WriteApplyWaitBody(const DocumentSyncConfig& config, std::string_view session_id,
                               std::string_view sync_run_id, std::string_view trigger, int32_t wait_seconds) {
    std::string out = WriteRunBody(config, session_id, sync_run_id, trigger);
    out += ",\"timeout_seconds\":";
    out += std::to_string(wait_seconds);
    out += '}';
    return out;
}

std::string WriteApplyPullBody(const DocumentSyncConfig& config, std::string_view session_id,
                               std::string_view sync_run_id, std::string_view trigger) {
    std::string out = WriteRunBody(config, session_id, sync_run_id, trigger);
    // ParseApplyInstructions stops at the same constant, so what is asked for and what is taken
    // stay in step.
    out += ",\"limit\":";
    out += std::to_string(kApplyPullLimit);
    out += '}';
    return out;
}

std::string MoveAckBodyToSession(std::string body, std::string_view session_id) {
    if (session_id.empty()) {
        return body;
    }
    // Matches only the compact form without a space after the colon; a body spaced differently
    // comes back unchanged.
    constexpr std::string_view kNeedle = "\"session_id\":\"";
    const size_t found = body.find(kNeedle);
    if (found == std::string::npos) {
        return body;
    }
    // The stored value runs to its closing (unescaped) quote; the whole value
    // is replaced, whatever its length.
    const size_t start = found + kNeedle.size();
    size_t end = start;
    while (end < body.size() && body[end] != '"') {
        // A backslash takes the next character with it. In the value a\"b the scan goes from a to
        // the backslash, jumps over the escaped quote to b, and stops at the real closing quote.
        end += body[end] == '\\' ? size_t{2} : size_t{1};
    }
    // A lone backslash at the end can push `end` one past the size, hence >= and not ==. A value
    // without a closing quote is left alone.
    if (end >= body.size()) {
        return body;
    }
    // Both quotes lie outside the replaced range, so only the escaped text goes in.
    body.replace(start, end - start, EscapeJsonString(session_id));
    return body;
}

}  // namespace RGSync
