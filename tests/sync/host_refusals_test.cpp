#include <gtest/gtest.h>

#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::CompleteConfig;
using testing::Harness;

// A settings read the host refuses ends the idle tick quietly; the schedule
// goes on once the host answers again.
TEST(HostRefusals, ARefusedSettingsReadEndsTheIdleTickAndTheScheduleGoesOn) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    const size_t runs = h.runs.Count();
    h.clock.AdvanceSeconds(3600);  // a timer run is due

    h.host.refuse_setting_reads = true;
    EXPECT_NO_THROW(h.sync().OnIdle());
    EXPECT_EQ(h.runs.Count(), runs);

    h.host.refuse_setting_reads = false;
    h.sync().OnIdle();
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.runs.Count(), runs + 1);
}

// Closing while the host refuses the settings read still disconnects the
// session the controller holds and forgets it.
TEST(HostRefusals, ARefusedSettingsReadAtCloseStillDisconnectsAndForgetsTheSession) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    ASSERT_TRUE(h.sync().CachedConfig().has_value());

    h.host.refuse_setting_reads = true;
    EXPECT_NO_THROW(h.sync().OnDocumentClosed());
    EXPECT_FALSE(h.sync().CachedConfig().has_value());
    ASSERT_TRUE(h.disconnects.WaitFor(1));
    EXPECT_EQ(h.disconnects.Sent()[0].reason, "document_close");
    EXPECT_EQ(h.disconnects.Sent()[0].config.api_key, testing::kApiKey);
}

// A message the host refuses while the opening run starts does not cost the
// document its baseline observation.
TEST(HostRefusals, ARefusedMessageAtOpenStillQueuesTheBaselineRun) {
    Harness h;
    DocumentSyncConfig incomplete = CompleteConfig(true);
    incomplete.api_key.clear();  // the opening run shows "setup incomplete"
    h.StoreConfig(incomplete);

    h.host.refuse_status_messages = true;
    EXPECT_NO_THROW(h.sync().OnDocumentOpened());
    EXPECT_EQ(h.sync().Schedule().pending_trigger, "document_open_ready");
}

// A failure handled while the host also refuses the message bar: the retry
// is scheduled, nothing escapes the idle tick, and the message the user never
// saw is not taken as said (the next failure shows it).
TEST(HostRefusals, ARefusedMessageWhileAFailureIsHandledStillSchedulesTheRetry) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.sync().RequestSync("manual");
    ASSERT_TRUE(h.WaitForNextResult());

    // Processing the result reads the settings: refused, the run counts as failed.
    h.host.refuse_setting_reads = true;
    h.host.refuse_status_messages = true;
    EXPECT_NO_THROW(h.sync().OnIdle());
    h.host.refuse_setting_reads = false;
    h.host.refuse_status_messages = false;
    h.host.status_messages.clear();

    // The retry comes when the window closes, and its failure is shown.
    h.runs.Then([](SyncRunResult&) { throw UserFacingSyncError("The sync service is temporarily unavailable."); });
    h.clock.AdvanceSeconds(14);
    EXPECT_EQ(h.TickAndFinish(), "");
    h.clock.AdvanceSeconds(1);
    EXPECT_EQ(h.TickAndFinish(), "timer");
    EXPECT_EQ(h.Messages(), std::vector<std::string>{"Rigbinder Sync: The sync service is temporarily "
                                                     "unavailable. Retrying in 30 seconds."});
}

}  // namespace
}  // namespace RGSync
