#pragma once

#include <string>

#include "host/ivw_host.h"
#include "state/document_sync_config.h"

namespace RGSync {

// The application-settings key of a per-document value:
// name + "__doc__" + HashIdentityText(host.GetDocumentIdentity()). The identity
// is asked for on every call.
std::string MakeDocumentSettingKey(IVWHost& host, const std::string& name);
// The same key for a document whose identity the caller has asked already.
std::string MakeDocumentSettingKey(const std::string& document_identity, const std::string& name);

// The application-settings key of a value that belongs to one document and one
// connection: prefix + "__binding__" + the hash of the document identity, the
// endpoint scope ("local" for any http://127.0.0.1:<port> or
// http://localhost:<port> base URL, else the base URL), the show id, the
// hexadecimal API key and the document_guid. The API key enters only through
// the hash. Used with "pending_apply_ack" and "fixture_symbol:<type>".
std::string MakeBindingSettingKey(const DocumentSyncConfig& config, const std::string& prefix);

}  // namespace RGSync
