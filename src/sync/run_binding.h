#pragma once

#include "state/document_scope.h"
#include "sync/sync_run.h"

namespace RGSync {

// Whether the run still belongs to the document and settings of the scope:
// sync enabled, and the binding the run began with (the same drawing, told
// apart by its document_guid where identities agree, and the same
// connection).
inline bool SameBinding(const DocumentScope& current, const SyncRunInput& input) {
    DocumentBinding began = BindingOf(input.config);
    began.enabled = true;
    return current.Binding() == began;
}

}  // namespace RGSync
