// The run's worker job goes to the executor the controller was given: the
// run happens when the executor runs the job, and a job still held when the
// controller goes is run by the join, as a cancelled run.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::CompleteConfig;

// Holds the job until told to run it, then runs it on a thread of its own
// and waits for it.
class HeldJobExecutor final : public RunExecutor {
public:
    void Start(Job job) override { held_ = std::move(job); }
    void Join() override { RunHeld(); }

    bool Holding() const { return static_cast<bool>(held_); }
    void RunHeld() {
        if (!held_) return;
        Job job = std::move(held_);
        held_ = nullptr;
        std::thread(std::move(job)).join();
        ++jobs_run;
    }

    int jobs_run = 0;

private:
    Job held_;
};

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
    std::shared_ptr<HeldJobExecutor> executor = std::make_shared<HeldJobExecutor>();
    std::unique_ptr<SyncController> controller;
};

TEST(RunExecutorTest, TheRunHappensWhenTheExecutorRunsItsJob) {
    ExecutorHarness harness;
    SaveDocumentSyncConfig(harness.host, CompleteConfig(false));
    harness.controller->StartSync();

    ASSERT_TRUE(harness.executor->Holding());
    EXPECT_TRUE(harness.controller->RunInProgress());
    EXPECT_EQ(harness.runs.Count(), 0U);
    EXPECT_FALSE(harness.controller->CollectRunResult());

    harness.executor->RunHeld();
    EXPECT_EQ(harness.runs.Count(), 1U);
    EXPECT_FALSE(harness.controller->RunInProgress());
    EXPECT_TRUE(harness.controller->CollectRunResult());
    EXPECT_TRUE(harness.controller->Schedule().document_ready);
}

TEST(RunExecutorTest, AJobHeldAtDestructionRunsCancelledBeforeTheControllerGoes) {
    ExecutorHarness harness;
    SaveDocumentSyncConfig(harness.host, CompleteConfig(false));
    harness.controller->StartSync();
    ASSERT_TRUE(harness.executor->Holding());

    harness.controller.reset();
    EXPECT_EQ(harness.executor->jobs_run, 1);
    // The stop flag was raised first: the service part never ran.
    EXPECT_EQ(harness.runs.Count(), 0U);
}

}  // namespace
}  // namespace RGSync
