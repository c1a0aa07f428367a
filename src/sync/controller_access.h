#pragma once

#include "host/ivw_host.h"
#include "sync/sync_controller.h"

namespace RGSync {

// Supplies the process-wide host adapter; the module installs it before the
// first menu command or notification can reach the controller.
using SyncHostProvider = IVWHost& (*)();

void InstallSyncHostProvider(SyncHostProvider provider);

// The process-wide controller, created on first use (thread-safe, once) over
// the installed host provider's adapter, and destroyed with the other statics
// at module unload, which stops and joins its threads. Throws
// std::logic_error when no host provider is installed yet (nothing is created
// then; a later call tries again).
SyncController& GetSyncController();

// Destroys the process-wide controller if it exists, which raises the stop
// flag of its run, ends its background disconnects and joins every thread
// it started: afterwards no thread of the engine runs and no request is in
// flight. A later GetSyncController creates a new controller. Main thread
// only; the module calls it when the host unloads it.
void ShutdownSyncController();

}  // namespace RGSync
