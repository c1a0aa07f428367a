/*
 * Serves the standard library's wall and monotonic clocks from one shared object without state.
 */
#include "sync/sync_clock.h"

namespace RGSync {
namespace {

class SystemClock final : public SyncClock {
public:
    int64_t UnixSeconds() const override {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    }

    std::chrono::steady_clock::time_point SteadyNow() const override {
        return std::chrono::steady_clock::now();
    }
};

}  // namespace

const SyncClock& SystemSyncClock() {
    // Initialized on the first call, exactly once even when several threads arrive together.
    static const SystemClock clock;
    return clock;
}

}  // namespace RGSync
