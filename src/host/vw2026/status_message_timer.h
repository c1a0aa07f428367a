#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace RGSync {

// A monotonic clock reading: nanoseconds since an arbitrary fixed start.
// Injected so that message expiry can be driven without waiting.
using MonotonicClock = std::function<std::chrono::nanoseconds()>;

// The process's steady clock as a MonotonicClock reading.
std::chrono::nanoseconds SteadyClockNow();

// How long a status message stays in the message area.
inline constexpr std::chrono::seconds kTransientMessageLifetime{5};
inline constexpr std::chrono::seconds kPersistentMessageLifetime{300};

// Whether the message area holds one of our messages, of which kind, and when
// it expires. Idle until a message is shown; back to idle when it expires or
// when a persistent message is cleared. Only tracks time: showing and clearing
// the message area is the caller's.
class StatusMessageTimer {
public:
    explicit StatusMessageTimer(MonotonicClock clock);

    // A message of `kind` (1 persistent, anything else transient) was shown
    // now; it replaces any earlier one.
    void Start(int32_t kind);

    // True, and back to idle, when a message is showing and its deadline has
    // come. The caller then clears the message area.
    bool ExpireIfDue();

    // True, and back to idle, when a persistent message is showing, whatever
    // its deadline. A transient message is left to expire.
    bool ClearIfPersistent();

    bool MessageActive() const { return message_active_; }
    int32_t MessageKind() const { return message_kind_; }
    // Monotonic time of expiry; zero while idle.
    std::chrono::nanoseconds MessageDeadline() const { return message_deadline_; }

private:
    void Reset();

    MonotonicClock clock_;
    bool message_active_ = false;
    int32_t message_kind_ = 0;
    std::chrono::nanoseconds message_deadline_{0};
};

}  // namespace RGSync
