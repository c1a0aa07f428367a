/*
 * Keeps one slot of kind and deadline: Start overwrites it, and both checks empty it through Reset
 * when they return true, so a message is reported as ended at most once.
 */
#include "host/vw2026/status_message_timer.h"

#include <utility>

#include "host/ivw_host.h"

namespace RGSync {

std::chrono::nanoseconds SteadyClockNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// Calling an empty std::function throws, so the steady clock takes its place.
StatusMessageTimer::StatusMessageTimer(MonotonicClock clock)
    : clock_(clock ? std::move(clock) : MonotonicClock{SteadyClockNow}) {}

void StatusMessageTimer::Start(int32_t kind) {
    const auto lifetime = kind == kPersistentMessage ? kPersistentMessageLifetime : kTransientMessageLifetime;
    message_active_ = true;
    message_kind_ = kind;
    message_deadline_ = clock_() + lifetime;
}

bool StatusMessageTimer::ExpireIfDue() {
    // The deadline itself counts as due: a transient message started at 10 s expires at 15 s.
    if (!message_active_ || clock_() < message_deadline_) return false;
    Reset();
    return true;
}

bool StatusMessageTimer::ClearIfPersistent() {
    if (!message_active_ || message_kind_ != kPersistentMessage) return false;
    Reset();
    return true;
}

void StatusMessageTimer::Reset() {
    message_active_ = false;
    message_kind_ = 0;
    message_deadline_ = std::chrono::nanoseconds{0};
}

}  // namespace RGSync
