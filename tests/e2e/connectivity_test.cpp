// Finding the service and living with its failures: discovery when it is no
// longer on the configured port, an error status turned into the retry
// message with back-off, and the service going away and coming back.

#include "e2e/e2e_fixture.h"
#include "state/connection_blob.h"
#include "support/fake_sync_service.h"
#include "support/loopback_ports.h"

namespace RGSyncE2E {
namespace {

using RGSync::FakeSyncService;
using RGSync::Reference::ReferenceService;

RGSync::ScriptedResponse Status(int status) {
    RGSync::ScriptedResponse response;
    response.status = status;
    return response;
}

size_t RequestsTo(const FakeSyncService& service, const std::string& endpoint) {
    size_t count = 0;
    for (const auto& request : service.Requests()) count += request.path.ends_with(endpoint) ? 1U : 0U;
    return count;
}

TEST_F(EndToEndTest, DiscoveryFindsTheServiceWhenItIsNoLongerOnTheConfiguredPort) {
    // The plug-in scans the discovery range of the test's private network.
    StartService(ReferenceService::kAnyPortInDiscoveryRange);
    // The blob names a port where nothing answers any more.
    RGSync::BoundLoopbackSocket old_port;
    StartHost();
    StartSync(RGSync::EncodeConnectionBlob(old_port.base_url(), kShowId, kApiKey));

    ASSERT_TRUE(WaitForMessage("Rigbinder Sync reconnected to the desktop app."));
    ASSERT_TRUE(
        WaitFor([&] { return Show().Fixtures().size() == kRigDevices && Show().Counters().waits >= 1; },
                "the first sync"));
    // From then on the plug-in goes straight to the new port.
    const int64_t handshakes = Show().Counters().handshakes;
    Host().Edit(kDevice1, {{"Channel", "111"}});
    ASSERT_TRUE(WaitFor([&] { return ShowField(kDevice1, "Channel") == "111"; }, "the edit"));
    EXPECT_GT(Show().Counters().handshakes, handshakes);
    EXPECT_FALSE(Host().ConsumeMessage("reconnected"));
}

TEST_F(EndToEndTest, AnErrorStatusBecomesTheRetryMessageAndTheBackOffGrows) {
    FakeSyncService service;
    service.Start();
    service.ScriptEndpoint("sessions/handshake/", Status(503));
    StartHost();
    StartSync(RGSync::EncodeConnectionBlob(service.base_url(), kShowId, kApiKey));
    ASSERT_TRUE(WaitForMessage(
        "Rigbinder Sync: The sync service is temporarily unavailable. Retrying in 15 seconds."));

    // The drawing's baseline, queued when it was opened, runs next (it
    // bypasses the back-off) and fails the same way: the wait doubles, and
    // the message says so.
    ASSERT_TRUE(WaitFor([&] { return RequestsTo(service, "sessions/handshake/") == 2; }, "the baseline run"));
    ASSERT_TRUE(WaitForMessage(
        "Rigbinder Sync: The sync service is temporarily unavailable. Retrying in 30 seconds."));
    // Inside the back-off window the idle ticks start nothing.
    Host().Idle(std::chrono::seconds(1));
    EXPECT_EQ(RequestsTo(service, "sessions/handshake/"), 2U);
    EXPECT_FALSE(Host().ConsumeMessage("Retrying in"));

    // The application coming to the front retries at once; a new failure
    // shows its message, and the wait doubles again.
    service.ScriptEndpoint("sessions/handshake/", Status(404));
    Host().Focus(true);
    ASSERT_TRUE(
        WaitForMessage("Rigbinder Sync: The linked show is no longer available. Retrying in 60 seconds."));

    // Once the service answers again, the next retry succeeds and the
    // failure message goes away.
    service.ClearScripts();
    Host().Focus(true);
    ASSERT_TRUE(
        WaitFor([&] { return Host().Sim().MessageBar().empty(); }, "the failure message to be cleared"));
    EXPECT_GT(RequestsTo(service, "observations/"), 0U);
    service.Stop();
}

// The service refuses the drawing's first observation while the module is
// loaded and then unloaded: the failure becomes the retry message, and
// nothing the worker threw outlives the run that caught it.
TEST_F(EndToEndTest, AnUnavailableServiceAtTheBaselineObservationIsARetryMessage) {
    FakeSyncService service;
    service.Start();
    service.ScriptEndpoint("observations/", Status(503));
    StartHost();
    StartSync(RGSync::EncodeConnectionBlob(service.base_url(), kShowId, kApiKey));
    ASSERT_TRUE(WaitForMessage(
        "Rigbinder Sync: The sync service is temporarily unavailable. Retrying in 15 seconds."));
    EXPECT_GT(RequestsTo(service, "observations/"), 0U);
    service.Stop();
}

TEST_F(EndToEndTest, TheServiceGoesAwayAndComesBack) {
    // The plug-in looks for the lost service in the discovery range.
    const int port = RGSync::PickFreePortOutsideDiscoveryRange();
    StartService(port);
    StartHost();
    ASSERT_TRUE(StartSyncAndWaitForFirstSync(Blob()));

    StopService();
    Host().Edit(kDevice2, {{"Channel", "222"}});
    ASSERT_TRUE(
        WaitForMessage("Rigbinder Sync: The desktop app was not found. Start Rigbinder and try again. "
                       "Retrying in 15 seconds."));

    // The desktop app is back (with a show that has not seen the drawing).
    StartService(port);
    Host().Focus(true);
    ASSERT_TRUE(WaitFor(
        [&] { return Show().Fixtures().size() == kRigDevices && ShowField(kDevice2, "Channel") == "222"; },
        "the drawing, edit included, in the returned service"));
    ASSERT_TRUE(
        WaitFor([&] { return Host().Sim().MessageBar().empty(); }, "the failure message to be cleared"));
}

}  // namespace
}  // namespace RGSyncE2E
