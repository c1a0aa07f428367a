#pragma once

#include "state/document_sync_config.h"
#include "sync/sync_run.h"

namespace RGSync {

// Whether the run still belongs to the document and settings now current:
// sync enabled, the same connection, the same document identity, and the
// same drawing. Every untitled drawing has the identity "active-document",
// so the identity alone does not tell one untitled drawing from another; the
// document_guid that each drawing carries does.
inline bool SameBinding(const DocumentSyncConfig& current, const SyncRunInput& input) {
    return current.enabled && current.base_url == input.config.base_url &&
           current.show_id == input.config.show_id && current.api_key == input.config.api_key &&
           current.document_identity == input.document_identity &&
           current.document_guid == input.config.document_guid;
}

}  // namespace RGSync
