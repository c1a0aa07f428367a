/*
 * Exercises the sync log through a fake clock, so that whole formatted texts can be compared
 * character by character. A message enters through Append, is stamped with one reading of the
 * log's clock and comes back either as raw lines from Entries or as a headed CRLF text from
 * Format. The same log is then checked with the system clock, from several threads at once, and
 * through the free functions that share one log for the whole process. Tests on that shared log
 * must clear it and put its clock back, since its state outlives them.
 */
#include "log/sync_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace RGSync {
namespace {

using ::testing::ElementsAre;

// std::tm counts years from 1900 and months from 0, so 2026 and 12 are stored as 126 and 11.
// Weekday, day of the year and the daylight flag stay zero.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

// A clock that advances one second with every reading.
SyncLog::LocalClock SteppingClock() {
    // The count lives in the closure, so a new clock starts again at 04:05:00. Reading 81 has now
    // = 80, which gives minute 5 + 1 and second 20, that is 04:06:20.
    return [count = 0]() mutable {
        const int now = count++;
        return LocalTime(2026, 12, 13, 4, 5 + now / 60, now % 60);
    };
}

const char* const kEmptyText = "No Rigbinder sync log entries for this Vectorworks session.";

TEST(SyncLogTest, SaysSoWhenNothingWasLogged) {
    const SyncLog log(SteppingClock());
    EXPECT_EQ(log.Format(), kEmptyText);
}

TEST(SyncLogTest, FormatsTimestampedEntriesOldestFirst) {
    SyncLog log(SteppingClock());
    log.Append("Rigbinder Sync: Connected.");
    log.Append("Second");
    EXPECT_EQ(log.Format(),
              "Rigbinder Sync Log - latest 2 entries\r\n\r\n"
              "2026-12-13 04:05:00  Rigbinder Sync: Connected.\r\n"
              "2026-12-13 04:05:01  Second\r\n");
    log.Clear();
    EXPECT_EQ(log.Format(), kEmptyText);
}

TEST(SyncLogTest, KeepsTheLatestEightyEntries) {
    SyncLog log(SteppingClock());
    for (int i = 1; i <= 81; ++i) {
        log.Append("message " + std::to_string(i));
    }
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 80u);
    EXPECT_EQ(entries.front(), "2026-12-13 04:05:01  message 2");
    EXPECT_EQ(entries.back(), "2026-12-13 04:06:20  message 81");
    const std::string text = log.Format();
    EXPECT_TRUE(text.starts_with("Rigbinder Sync Log - latest 80 entries\r\n\r\n")) << text;
    // The line end belongs to the search: without it "message 1" would also match "message 10".
    EXPECT_EQ(text.find("message 1\r\n"), std::string::npos);
}

TEST(SyncLogTest, StoresMessagesUnchanged) {
    SyncLog log(SteppingClock());
    const std::string message = "line one\nline two\r\n\"quoted\" \\ \xC3\xA9 100%s";
    log.Append(message);
    log.Append("");
    // An empty message still makes an entry, which ends with the two separating spaces.
    EXPECT_THAT(log.Entries(), ElementsAre("2026-12-13 04:05:00  " + message, "2026-12-13 04:05:01  "));
    EXPECT_NE(log.Format().find("2026-12-13 04:05:00  " + message + "\r\n"), std::string::npos);
}

TEST(SyncLogTest, TimestampsArePaddedLocalTimes) {
    EXPECT_EQ(FormatLogTimestamp(LocalTime(2026, 1, 2, 3, 4, 5)), "2026-01-02 03:04:05");
    EXPECT_EQ(FormatLogTimestamp(LocalTime(1999, 12, 31, 23, 59, 59)), "1999-12-31 23:59:59");

    SyncLog log;  // the system clock
    log.Append("now");
    // Checked by hand: GoogleTest's regular expressions are POSIX ones on
    // Linux and a simpler kind on Windows.
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1U);
    const std::string shape = "0000-00-00 00:00:00  now";
    const std::string& entry = entries.front();
    // Must stop the test on a mismatch, because the loop below indexes the entry by the shape's
    // length.
    ASSERT_EQ(entry.size(), shape.size()) << entry;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool matches = shape[i] == '0' ? (entry[i] >= '0' && entry[i] <= '9') : entry[i] == shape[i];
        EXPECT_TRUE(matches) << entry;
    }
}

TEST(SyncLogTest, AppendsAndFormatsFromManyThreads) {
    SyncLog log(SteppingClock());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 500; ++i) {
                log.Append("thread " + std::to_string(t));
                if (i % 50 == 0) {
                    EXPECT_TRUE(log.Format().starts_with("Rigbinder Sync Log - latest "));
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 2000 appends compete for the places. The clock's count is a plain int, so this also relies
    // on the log reading its clock from one thread at a time.
    EXPECT_EQ(log.Entries().size(), SyncLog::kMaxEntries);
}

TEST(ProcessSyncLogTest, FreeFunctionsUseTheOneLogOfTheProcess) {
    // Entries left by an earlier test in the same process would change the expected text, so the
    // log is emptied before the clock is replaced.
    ProcessSyncLog().Clear();
    ProcessSyncLog().SetClock(SteppingClock());
    EXPECT_EQ(FormatSyncLog(), kEmptyText);
    AppendSyncLog("Rigbinder Sync: Stopped.");
    EXPECT_EQ(FormatSyncLog(),
              "Rigbinder Sync Log - latest 1 entries\r\n\r\n"
              "2026-12-13 04:05:00  Rigbinder Sync: Stopped.\r\n");
    ProcessSyncLog().Clear();
    ProcessSyncLog().SetClock(CurrentLocalTime);
}

}  // namespace
}  // namespace RGSync
