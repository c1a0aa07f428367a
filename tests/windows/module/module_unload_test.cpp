// The Windows module loaded into the headless host under Wine: a sync that
// waits on a stalled service when the host unloads the module. The engine
// must stop and join its threads in plugin_module_deinit, before FreeLibrary
// runs the static destructors under the loader lock (where waiting for a
// thread deadlocks); the module must then be gone from the process.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "../network/native_peer.h"
#include "headless_host/headless_session.h"
#include "service/http_transport.h"
#include "sim/sim_types.h"
#include "state/connection_blob.h"

namespace {

using Clock = std::chrono::steady_clock;
using WindowsTest::NativePeerTest;

int StalledRequests(const WindowsTest::NativePeer& peer) {
    const RGSync::HttpResponse response =
        RGSync::SendHttpRequest("GET", peer.Url("/stall-count"), "", "", {5000, 5000, 10000, 20000});
    return nlohmann::json::parse(response.body)["stalled"].get<int>();
}

TEST_F(NativePeerTest, UnloadingDuringAStalledRequestStopsTheEngineAndFreesTheModule) {
    std::ostringstream out;
    RGSyncHeadless::SessionOptions options;
    options.module_path = RGSYNC_MODULE_PATH;
    options.resource_root = RGSYNC_RESOURCE_ROOT;
    RGSyncHeadless::HeadlessSession session(options, out);
    EXPECT_NE(GetModuleHandleW(L"Rigbinder-Sync.vlb"), nullptr);

    session.Open(RGSYNC_EXAMPLES_DIR "/small-rig.json");
    session.QueueAnswer(VWSim::DialogAnswer::OkWithText(
        RGSync::EncodeConnectionBlob(peer_.Url(""), "stalled-show", "key-1")));
    const int stalled_before = StalledRequests(peer_);
    session.ChooseMenu("Start Sync");
    // The run's worker waits for the service's answer to its handshake.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
    while (StalledRequests(peer_) == stalled_before && Clock::now() < give_up) {
        session.Idle(std::chrono::milliseconds(20));
    }
    ASSERT_GT(StalledRequests(peer_), stalled_before) << out.str();

    const Clock::time_point unload_start = Clock::now();
    session.Shutdown();
    const auto unload_took = Clock::now() - unload_start;

    // The library is closed for good: no reference of the module's own (nor
    // a request WinHTTP had not reported closed) kept it, and no thread of it
    // is left to run its code.
    EXPECT_EQ(GetModuleHandleW(L"Rigbinder-Sync.vlb"), nullptr);
    // A thread of the module still running, or a WinHTTP notice arriving
    // late, would now fault in the unmapped code and end the program.
    Sleep(300);
    std::cout << "FIGURE unload_with_stalled_request_ms="
              << std::chrono::duration_cast<std::chrono::milliseconds>(unload_took).count() << std::endl;
}

}  // namespace
