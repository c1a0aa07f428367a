/*
 * Sorts the HTTP statuses that refuse a saved acknowledgement for good from the others, and words
 * the log line for one that is given up.
 */
#include "sync/ack_rejection.h"

#include "service/json.h"

namespace RGSync {

bool IsPermanentAckRejection(uint32_t status) {
    if (status < 400 || status > 499) return false;
    return status != 401 && status != 403 && status != 408 && status != 429;
}

std::string DescribeDroppedAck(const std::string& ack_body, uint32_t status) {
    const size_t count = FindJsonObjectArray(ack_body, "acks").size();
    // A body without a run id still gets its line; the run is then left out.
    const std::string run = FindJsonString(ack_body, "sync_run_id").value_or(std::string());
    std::string text = "Rigbinder Sync: The sync service rejected the saved confirmation of " +
                       std::to_string(count) + (count == 1 ? " applied change" : " applied changes");
    if (!run.empty()) text += " from sync run " + run;
    text += " (HTTP " + std::to_string(status) + "), so it was discarded and will not be sent again.";
    return text;
}

}  // namespace RGSync
