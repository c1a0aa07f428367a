#pragma once

#include <ctime>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace RGSync {

// The user's record of every status message shown since the plug-in was
// loaded, and of what each sync run did (entries that are not shown in the
// message bar). It lives in memory only and keeps the latest 80 entries; each entry
// is the local time of the append as "%Y-%m-%d %H:%M:%S", two spaces and the
// message text unchanged. Every member may be called from any thread.
class SyncLog {
public:
    static constexpr size_t kMaxEntries = 80;

    // Gives the current local date and time; replaceable for tests.
    using LocalClock = std::function<std::tm()>;

    SyncLog();
    explicit SyncLog(LocalClock clock);

    void Append(std::string_view message);

    // The text the log viewer shows: a header line, an empty line and every
    // entry oldest first, each line ending in CR LF; or a sentence saying
    // there is nothing yet.
    std::string Format() const;

    // The held entries, oldest first.
    std::vector<std::string> Entries() const;

    void Clear();
    void SetClock(LocalClock clock);

private:
    mutable std::mutex mutex_;
    std::deque<std::string> entries_;
    LocalClock clock_;
};

// The current time of the system clock, in whole seconds, as local time.
std::tm CurrentLocalTime();

// "%Y-%m-%d %H:%M:%S", for example 2026-12-13 04:05:06.
std::string FormatLogTimestamp(const std::tm& local_time);

// The one log of the process.
SyncLog& ProcessSyncLog();

// Adds one entry to the process's log. Called by ShowStatusMessage, and by
// IVWHost::AppendSyncLogEntry for the account of a run.
void AppendSyncLog(std::string_view message);

// The process's log as the viewer shows it (see SyncLog::Format).
std::string FormatSyncLog();

}  // namespace RGSync
