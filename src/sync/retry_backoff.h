#pragma once

#include <cstdint>
#include <string>

namespace RGSync {

// Seconds to wait after a failure, given the number of failures in a row
// before it: 15, 30, 60, 120, then 300 for every further one.
int64_t RetryDelaySeconds(int32_t previous_failures);

// The shown form of a failure: message + " Retrying in N seconds.".
std::string FormatRetryMessage(const std::string& message, int64_t delay_seconds);

}  // namespace RGSync
