#pragma once

#include "sync/sync_run.h"

namespace RGSync {

// On the worker, after a successful run and before its payloads are
// released: when the run reported its reading to the show (an observation,
// no mapping change, no adoption) and pulled instructions, what that reading
// found of their targets. A failure leaves it out, and the run's
// instructions are then deferred should the drawing change during the run;
// it never fails the run.
void KeepReadingOfTargets(SyncRunResult& result) noexcept;

}  // namespace RGSync
