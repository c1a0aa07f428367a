#pragma once

#include <chrono>
#include <cstdint>

namespace RGSync {

// The two clocks of the controller: wall-clock Unix seconds for schedules and
// stored epochs, and a monotonic clock for short waits. Injected so that every
// schedule can be exercised without waiting.
class SyncClock {
public:
    virtual ~SyncClock() = default;

    // Whole seconds since 1970-01-01 UTC, truncated.
    virtual int64_t UnixSeconds() const = 0;
    virtual std::chrono::steady_clock::time_point SteadyNow() const = 0;
};

// The real clocks; a process-wide object that lives until the process ends.
const SyncClock& SystemSyncClock();

}  // namespace RGSync
