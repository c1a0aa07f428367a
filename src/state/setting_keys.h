#pragma once

#include <string>

#include "state/document_sync_config.h"

namespace RGSync {

// The application-settings key of a per-document value:
// name + "__doc__" + HashIdentityText(document_identity).
std::string MakeDocumentSettingKey(const std::string& document_identity, const std::string& name);
// Whether two identities file their values under the same keys.
bool SameIdentity(const std::string& a, const std::string& b);
// Whether two configurations are of one drawing: the same identity (as the
// keys compare it) and the same document_guid.
bool IsSameDrawing(const DocumentSyncConfig& a, const DocumentSyncConfig& b);

// The application-settings key of a value that belongs to one document and one
// connection: prefix + "__binding__" + the hash of the document identity, the
// endpoint scope ("local" for any http://127.0.0.1:<port> or
// http://localhost:<port> base URL, else the base URL), the show id, the
// hexadecimal API key and the document_guid. The API key enters only through
// the hash. Used with "pending_apply_ack" and "fixture_symbol:<type>".
// The document enters with its identity and document_guid; enabled does not
// enter.
std::string MakeBindingSettingKey(const DocumentBinding& binding, const std::string& prefix);
// What MakeBindingSettingKey appends to the prefix: "__binding__" and the hash.
std::string BindingKeySuffix(const DocumentBinding& binding);
std::string MakeBindingSettingKey(const DocumentSyncConfig& config, const std::string& prefix);

}  // namespace RGSync
