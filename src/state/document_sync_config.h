#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/fixture_payload.h"

namespace RGSync {

// The last reported state of one fixture, keyed by its object UUID.
struct FixtureState {
    std::optional<int32_t> channel;
    std::optional<int32_t> absolute_address;
    std::string updated_at;  // Unix seconds, decimal
    std::string field_hash;
    StringMap fields;  // canonical key -> text

    friend bool operator==(const FixtureState&, const FixtureState&) = default;
};

using FixtureStateTable = std::unordered_map<std::string, FixtureState>;

struct ConnectionSettings {
    std::string base_url;
    std::string show_id;
    std::string api_key;
};

// The per-document configuration: connection, identity, cursor and the
// negotiated tables. A plain value; the controller and worker take copies.
struct DocumentSyncConfig {
    std::string base_url;
    std::string show_id;
    std::string api_key;
    std::string document_guid;
    std::string document_identity;
    std::string last_document_identity;
    bool loaded_from_document = false;
    std::string cursor;
    std::string vw_version = "2027";
    bool enabled = false;
    StringMap vw_field_mapping;
    std::vector<std::string> vw_known_fields;
    FixtureStateTable fixture_states;
    // Set by the loader when the stored fixture_states text could not be read;
    // fixture_states is then empty. Never stored.
    bool fixture_states_unreadable = false;
};

// What tells whether work begun for a document still belongs to the document
// active now: the drawing (its identity and its document_guid: every untitled
// drawing has the identity "active-document"), the connection, and whether
// sync is on.
struct DocumentBinding {
    std::string document_identity;
    std::string document_guid;
    std::string base_url;
    std::string show_id;
    std::string api_key;
    bool enabled = false;

    friend bool operator==(const DocumentBinding&, const DocumentBinding&) = default;
};

DocumentBinding BindingOf(const DocumentSyncConfig& config);

}  // namespace RGSync
