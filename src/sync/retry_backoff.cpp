/*
 * Turns a count of consecutive failures into a stepped wait and the message announcing it.
 */
#include "sync/retry_backoff.h"

namespace RGSync {

int64_t RetryDelaySeconds(int32_t previous_failures) {
    switch (previous_failures) {
        case 1:
            return 30;
        case 2:
            return 60;
        case 3:
            return 120;
        default:
            // Zero or a negative count gives 15, four or more 300.
            return previous_failures <= 0 ? 15 : 300;
    }
}

std::string FormatRetryMessage(const std::string& message, int64_t delay_seconds) {
    return message + " Retrying in " + std::to_string(delay_seconds) + " seconds.";
}

}  // namespace RGSync
