#pragma once

#include "sync/sync_run.h"

namespace RGSync {

// On the worker, after a successful run and before its payloads are
// released: for an observation (no mapping change, no adoption), the names
// of the devices it read and the sync log entry for the local edits it sent.
// A failure here leaves both out; it never fails the run.
void NameObservedDevices(SyncRunResult& result) noexcept;

}  // namespace RGSync
