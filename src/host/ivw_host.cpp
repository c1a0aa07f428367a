/*
 * Default behaviour for hosts that do not override these two calls.
 */
#include "host/ivw_host.h"

#include "log/sync_log.h"

namespace RGSync {

void IVWHost::AppendSyncLogEntry(const std::string& text) { AppendSyncLog(text); }

std::vector<TargetReading> IVWHost::ReadInstructionTargets(const std::vector<FixturePayload>& payloads,
                                                           const StringMap& /*field_mapping*/) {
    // Sized to the payloads so that indexes match; their contents are not examined.
    return std::vector<TargetReading>(payloads.size());
}

}  // namespace RGSync
