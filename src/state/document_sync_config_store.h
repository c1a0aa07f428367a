#pragma once

#include "host/ivw_host.h"
#include "state/document_scope.h"
#include "state/document_sync_config.h"

namespace RGSync {

// The per-document configuration lives in two stores, both reached through
// IVWHost: the application settings (per-document keys) hold everything; the
// drawing's data block holds the connection blob, document_guid,
// last_document_identity and portable_version, so that a copied or renamed
// drawing still knows its connection. The work on them is DocumentScope's;
// these are the whole-record operations over a scope of their own.

// Reads the active document's configuration with every table (see
// DocumentScope for which settings are the drawing's own). Never reports a
// missing one: a document with nothing stored yields the defaults with
// document_identity set.
DocumentSyncConfig LoadDocumentSyncConfig(IVWHost& host);

// Stores a whole configuration, tables included, for the active document,
// under the identity the record carries (the host is asked only when it
// carries none). The record is taken by value and the caller's copy is not
// changed: a document_guid generated here and the new last_document_identity
// reach the caller only through the next load. A failed write puts back what
// was written before it (see DocumentScope::Store).
void SaveDocumentSyncConfig(IVWHost& host, DocumentSyncConfig config);

// Erases the active document's stored configuration but keeps its identity
// values (see DocumentScope::Reset).
void ResetDocumentSyncConfig(IVWHost& host);

}  // namespace RGSync
