// The run's worker job goes to the executor the controller was given: the
// run happens when the executor runs the job, and a job still held when the
// controller goes is run by the join, as a cancelled run.

#include <gtest/gtest.h>

#include <memory>

#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::CompleteConfig;

struct ExecutorHarness {
    ExecutorHarness() {
        SyncControllerOptions options;
        options.clock = &clock;
        options.run_steps = runs.Steps();
        options.disconnect = [](const DocumentSyncConfig&, const std::string&) {};
        options.executor = executor;
        controller = std::make_unique<SyncController>(host, std::move(options));
    }

    FakeHost host;
    ManualSyncClock clock;
    testing::ScriptedRuns runs;
    std::shared_ptr<testing::SteppedExecutor> executor = std::make_shared<testing::SteppedExecutor>();
    std::unique_ptr<SyncController> controller;
};

TEST(RunExecutorTest, TheRunHappensWhenTheExecutorRunsItsJob) {
    ExecutorHarness harness;
    SaveDocumentSyncConfig(harness.host, CompleteConfig(false));
    harness.controller->StartSync();

    ASSERT_TRUE(harness.executor->JobWaitsToStart());
    EXPECT_TRUE(harness.controller->RunInProgress());
    EXPECT_EQ(harness.runs.Count(), 0U);
    EXPECT_FALSE(harness.controller->CollectRunResult());

    EXPECT_TRUE(harness.executor->Advance());
    EXPECT_EQ(harness.runs.Count(), 1U);
    EXPECT_FALSE(harness.controller->RunInProgress());
    EXPECT_TRUE(harness.controller->CollectRunResult());
    EXPECT_TRUE(harness.controller->Schedule().document_ready);
}

TEST(RunExecutorTest, AJobHeldAtDestructionRunsCancelledBeforeTheControllerGoes) {
    ExecutorHarness harness;
    SaveDocumentSyncConfig(harness.host, CompleteConfig(false));
    harness.controller->StartSync();
    ASSERT_TRUE(harness.executor->JobWaitsToStart());

    harness.controller.reset();
    EXPECT_FALSE(harness.executor->HasJob()) << "run by the join";
    EXPECT_EQ(harness.executor->Jobs(), 1);
    // The stop flag was raised first: the service part never ran.
    EXPECT_EQ(harness.runs.Count(), 0U);
}

}  // namespace
}  // namespace RGSync
