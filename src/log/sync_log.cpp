/*
 * Stamps each message and keeps it in a bounded queue, which Format and Entries copy out under the
 * mutex that the writers take. The free functions at the end work on one shared log. The mutex is
 * not recursive, so an injected clock must not call back into its own log.
 */
#include "log/sync_log.h"

#include <chrono>
#include <utility>

namespace RGSync {

namespace {

constexpr std::string_view kEmptyLogText = "No Rigbinder sync log entries for this Vectorworks session.";

}  // namespace

SyncLog::SyncLog() : SyncLog(CurrentLocalTime) {}

SyncLog::SyncLog(LocalClock clock) : clock_(std::move(clock)) {}

void SyncLog::Append(std::string_view message) {
    const std::lock_guard lock(mutex_);
    // Reading the clock under the lock keeps stamping and storing in the same order across
    // threads.
    std::string entry = FormatLogTimestamp(clock_ ? clock_() : CurrentLocalTime());
    entry += "  ";
    entry += message;
    entries_.push_back(std::move(entry));
    // An 81st entry pushes out the oldest, leaving 80.
    while (entries_.size() > kMaxEntries) {
        entries_.pop_front();
    }
}

std::string SyncLog::Format() const {
    const std::lock_guard lock(mutex_);
    if (entries_.empty()) {
        return std::string(kEmptyLogText);
    }
    std::string text = "Rigbinder Sync Log - latest " + std::to_string(entries_.size()) + " entries\r\n\r\n";
    for (const auto& entry : entries_) {
        text += entry;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> SyncLog::Entries() const {
    const std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

void SyncLog::Clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
}

void SyncLog::SetClock(LocalClock clock) {
    const std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

std::tm CurrentLocalTime() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

std::string FormatLogTimestamp(const std::tm& local_time) {
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local_time);
    // strftime returns 0 when the text does not fit, which gives an empty string here.
    return std::string(buffer, length);
}

SyncLog& ProcessSyncLog() {
    // Built on first use; threads arriving meanwhile wait for that one construction.
    static SyncLog log;
    return log;
}

void AppendSyncLog(std::string_view message) { ProcessSyncLog().Append(message); }

std::string FormatSyncLog() { return ProcessSyncLog().Format(); }

}  // namespace RGSync
