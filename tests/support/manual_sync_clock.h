#pragma once

#include <chrono>
#include <cstdint>

#include "sync/sync_clock.h"

namespace RGSync {

// A SyncClock that moves only when told to: wall-clock seconds and the
// monotonic clock advance together. Main-thread use only.
class ManualSyncClock final : public SyncClock {
public:
    explicit ManualSyncClock(int64_t unix_seconds = 1'800'000'000) : unix_seconds_(unix_seconds) {}

    int64_t UnixSeconds() const override { return unix_seconds_; }
    std::chrono::steady_clock::time_point SteadyNow() const override { return steady_; }

    void Advance(std::chrono::nanoseconds step) {
        steady_ += step;
        elapsed_ += step;
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed_);
        unix_seconds_ += whole.count();
        elapsed_ -= whole;
    }
    void AdvanceSeconds(int64_t seconds) { Advance(std::chrono::seconds(seconds)); }

private:
    int64_t unix_seconds_;
    std::chrono::nanoseconds elapsed_{0};  // below one second, not yet in unix_seconds_
    std::chrono::steady_clock::time_point steady_{std::chrono::hours(1)};
};

}  // namespace RGSync
