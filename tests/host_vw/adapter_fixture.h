#pragma once

// A simulated Vectorworks made current, an adapter on a hand-driven monotonic
// clock, and a private sync log with a fixed local time.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "host/vw2026/vw2026_host_adapter.h"
#include "log/sync_log.h"
#include "sdk/current_host.h"
#include "sim/sim_vectorworks.h"

namespace RGSyncTest {

inline std::tm FixedLocalTime() {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 13;
    time.tm_hour = 4;
    time.tm_min = 5;
    time.tm_sec = 6;
    return time;
}

class AdapterTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(sim.OutstandingComponentReferences(), 0); }

    void Advance(std::chrono::nanoseconds step) { now += step; }

    VWSim::SimVectorworks sim;
    VWSdk::ScopedCurrentHost current{&sim};
    std::chrono::nanoseconds now{std::chrono::hours{1}};
    RGSync::SyncLog log{FixedLocalTime};
    RGSync::VW2026HostAdapter adapter{[this] { return now; }, log};
};

}  // namespace RGSyncTest
