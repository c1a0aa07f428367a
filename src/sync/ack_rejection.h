#pragma once

#include <cstdint>
#include <string>

namespace RGSync {

// True when the service refused a stored apply acknowledgement for good: a
// client error (4xx) other than 401 and 403 (the API key, which the user can
// fix), 408 (a timeout) and 429 (too many requests). Such a body is dropped;
// every other failure keeps it for the next run.
bool IsPermanentAckRejection(uint32_t status);

// The sync-log line for a dropped acknowledgement body: what it confirmed
// (its number of instructions and its sync run) and the service's status.
std::string DescribeDroppedAck(const std::string& ack_body, uint32_t status);

}  // namespace RGSync
