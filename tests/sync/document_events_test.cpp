#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::CompleteConfig;
using testing::Harness;

TEST(DocumentOpened, RunsWithoutObservingThenObservesInFullOnTheNextTick) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    h.host.lighting_devices = {testing::Device("u-1", 1)};

    EXPECT_TRUE(h.sync().OnDocumentOpened());
    ASSERT_TRUE(h.WaitForNextResult());
    const SyncRunInput open = h.runs.Inputs().at(0);
    EXPECT_EQ(open.trigger, "document_open");
    EXPECT_FALSE(open.observe);
    EXPECT_TRUE(open.payloads.empty());
    EXPECT_TRUE(h.host.extractions.empty());

    h.sync().OnIdle();  // collects "document_open", runs the queued trigger
    ASSERT_TRUE(h.WaitForNextResult());
    const SyncRunInput ready = h.runs.Inputs().at(1);
    EXPECT_EQ(ready.trigger, "document_open_ready");
    EXPECT_TRUE(ready.observe);
    EXPECT_TRUE(ready.force_full);
    EXPECT_EQ(ready.payloads.size(), 1u);
    h.sync().CollectRunResult();  // unless the same tick already collected it
    EXPECT_TRUE(h.sync().Schedule().document_ready) << "the baseline observation succeeded";
}

TEST(DocumentOpened, WithSyncDisabledNothingRuns) {
    struct Case {
        const char* name;
        DocumentSyncConfig config;
        bool result;
    };
    DocumentSyncConfig incomplete = CompleteConfig(false);
    incomplete.api_key.clear();
    const Case cases[] = {{"disabled", CompleteConfig(false), true}, {"never set up", incomplete, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.StoreConfig(c.config);
        EXPECT_EQ(h.sync().OnDocumentActivated(), c.result);
        EXPECT_EQ(h.sync().Schedule().pending_trigger, "document_activate_ready");
        h.sync().OnIdle();  // the queued trigger is taken and dropped by the run's preparation
        EXPECT_FALSE(h.sync().RunInProgress());
        EXPECT_EQ(h.runs.Count(), 0u);
        EXPECT_TRUE(h.host.status_messages.empty());
    }
}

// An edit before the baseline reads the drawing again in a baseline run
// (a run that read it before is overtaken); after it, the edit runs itself.
TEST(DrawingEdited, QueuesTheBaselineObservationBeforeTheBaselineAndTheEditAfterIt) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    h.sync().OnDrawingEdited("vw_edit");
    h.sync().OnDrawingEdited("vw_edit");
    EXPECT_EQ(h.runs.Count(), 0u) << "edits never run at once";
    EXPECT_EQ(h.TickAndFinish(), "document_open_ready");
    EXPECT_EQ(h.TickAndFinish(), "apply_wait") << "the edits are read by the baseline";

    const uint64_t generation = h.runs.Inputs().back().change_generation;
    h.sync().OnDrawingEdited("");
    EXPECT_EQ(h.TickAndFinish(), "vw_edit");
    EXPECT_EQ(h.runs.Inputs().back().change_generation, generation + 1);
    EXPECT_TRUE(h.runs.Inputs().back().detect_local_changes);
}

// Opening a document forgets the quiet time the one before had: its
// baseline observation starts at the next tick.
TEST(DocumentOpened, StartsTheScheduleOver) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.sync().OnDrawingEdited("vw_edit");
    h.sync().OnFocusGained();  // arms quiet time and the focus pull
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().CollectRunResult();

    h.sync().OnDocumentOpened();
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.TickAndFinish(), "document_open_ready") << "not kept quiet";
}

TEST(DocumentSaved, RunsOnlyWithUnsyncedEdits) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.sync().OnDocumentSaved();
    // The one run counted is the start run of StartAndFinish: without unsynced edits, saving adds
    // none.
    EXPECT_EQ(h.runs.Count(), 1u);
    h.sync().OnDrawingEdited("vw_edit");
    // With an edit pending the save starts a run without an idle tick, whereas the edit alone only
    // queued its trigger.
    h.sync().OnDocumentSaved();
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(h.runs.Triggers().back(), "document_save");
}

}  // namespace
}  // namespace RGSync
