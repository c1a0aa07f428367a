/*
 * Provides the default log entry by passing the text to AppendSyncLog.
 */
#include "host/ivw_host.h"

#include "log/sync_log.h"

namespace RGSync {

void IVWHost::AppendSyncLogEntry(const std::string& text) { AppendSyncLog(text); }

}  // namespace RGSync
