/*
 * Takes the sync controller through setup, stop, reset, document close and destruction on a fake
 * host, then exercises its background task runner alone. A controller test stores a configuration
 * or scripts a prompt answer, calls an entry point and, where a run is involved, waits for its
 * result and may let CollectRunResult or OnIdle process it. Outcomes are read from the host's
 * messages, settings and apply calls and from the disconnects sent. The worker is stepped by the
 * test unless Worker::Thread is asked for. The last test uses one host and controller for the
 * whole process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "state/document_sync_config_store.h"
#include "state/setting_keys.h"
#include "sync/background_tasks.h"
#include "sync/controller_access.h"
#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::CompleteConfig;
using testing::Harness;

const char* kSetupIncomplete = "Rigbinder Sync: Setup is incomplete.";
const char* kInvalidKey = "Rigbinder Sync: The API key is invalid.";

// Each case begins with a host that holds no configuration, so StartSync has to prompt. A
// cancelled or empty answer gives one message. An answer without a usable connection gives the
// invalid-key message first and the setup message second, and comparing whole lists checks that
// order as well.
TEST(StartSync, PromptAnswersThatDoNotSetUpTheDocument) {
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, {kSetupIncomplete}},
        {"empty", std::string(), {kSetupIncomplete}},
        {"not a blob", std::string("hello"), {kInvalidKey, kSetupIncomplete}},
        {"blob without key",
         EncodeConnectionBlob("http://127.0.0.1:51000", "show", ""),
         {kInvalidKey, kSetupIncomplete}},
        // A line break in the key would add header lines to every request.
        {"key with a header line",
         EncodeConnectionBlob("http://127.0.0.1:51000", "show", "key-1\r\nX-Injected: yes"),
         {kInvalidKey, kSetupIncomplete}},
        {"show id with a tab", EncodeConnectionBlob("http://127.0.0.1:51000", "sh\tow", "key-1"),
         {kInvalidKey, kSetupIncomplete}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.host.prompt_answer = c.answer;
        h.sync().StartSync();
        EXPECT_EQ(h.Messages(), c.messages);
        for (const auto& message : h.host.status_messages) EXPECT_EQ(message.kind, kPersistentMessage);
        ASSERT_EQ(h.host.prompts.size(), 1u);
        EXPECT_EQ(h.host.prompts[0].label, "Rigbinder API Key");
        EXPECT_EQ(h.host.prompts[0].default_text, "");
        EXPECT_TRUE(h.host.settings.empty()) << "nothing is saved";
        EXPECT_FALSE(h.sync().RunInProgress());
    }
}

TEST(StartSync, ValidBlobIsSavedEnabledAndStartsAFullRun) {
    Harness h;
    h.host.prompt_answer = EncodeConnectionBlob("http://127.0.0.1:51000", "show-1", "key-1");
    h.sync().StartSync();

    EXPECT_EQ(h.Messages(), std::vector<std::string>{"Rigbinder Sync started."});
    const DocumentSyncConfig stored = h.Stored();
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.show_id, "show-1");
    ASSERT_TRUE(h.WaitForNextResult());
    const auto inputs = h.runs.Inputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].trigger, "start");
    EXPECT_TRUE(inputs[0].observe);
    EXPECT_TRUE(inputs[0].force_full);
    // The run id is "vw_", the trigger, and the clock's seconds. The expected text reads the clock
    // after the run, so this holds only while nothing advances h.clock between StartSync and here.
    EXPECT_EQ(inputs[0].sync_run_id, "vw_start_" + std::to_string(h.clock.UnixSeconds()));
    ASSERT_TRUE(h.sync().CachedConfig().has_value());
    EXPECT_EQ(h.sync().CachedConfig()->api_key, "key-1");
}

TEST(StartSync, CopiedDocumentIsAnnouncedThenStarts) {
    Harness h;
    // The configuration is stored under the first identity and the identity then changes, so the
    // lookup falls back to the copy carried by the drawing. That copy is complete, which is why no
    // prompt is expected.
    h.StoreConfig(CompleteConfig(true));
    h.host.document_identity = "/copies/venue.vwx";  // the drawing moved: its settings are not found

    h.sync().StartSync();

    EXPECT_EQ(h.Messages(), (std::vector<std::string>{
                                "Rigbinder Sync: Copied document detected. Start Sync to reconnect it.",
                                "Rigbinder Sync started."}));
    EXPECT_TRUE(h.host.prompts.empty());
    const DocumentSyncConfig stored = h.Stored();
    EXPECT_TRUE(stored.enabled);
    // StartSync saved the configuration under the new identity, so reading it back no longer needs
    // the drawing's copy.
    EXPECT_FALSE(stored.loaded_from_document);
    EXPECT_TRUE(h.WaitForNextResult());
}

// On a real worker thread: the stop flag reaches the run while it is under way.
TEST(StopSync, DuringARunDropsTheResultSilentlyAndDisconnects) {
    // Written by the worker thread and read by the test, hence atomic. It is declared before the
    // harness so that it outlives the worker that refers to it.
    std::atomic<bool> saw_cancel{false};
    Harness h{testing::Worker::Thread};
    ASSERT_TRUE(h.StartAndFinish());
    // The gate stays shut in this test, so the wait ends through the stop flag and its false
    // result is recorded as saw_cancel. The handler still adds an instruction afterwards: without
    // one, an empty list of apply calls would prove nothing.
    h.runs.Then([&](SyncRunResult& result) {
        h.started.Notify();
        saw_cancel = !h.gate.Wait(result.input.cancellation_flag);
        result.instructions.push_back(testing::Instruction("i-1", "u-1"));
        result.apply_batch.push_back(result.instructions[0].payload);
    });
    h.sync().RequestSync("manual");
    ASSERT_TRUE(h.started.WaitFor(1));
    h.host.status_messages.clear();

    h.sync().StopSync();
    // Counted after StopSync because the stop itself writes, turning enabled off. Any further
    // write would come from the dropped result.
    const auto writes_after_stop = h.host.setting_writes.size();
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_TRUE(saw_cancel);
    h.sync().OnIdle();

    EXPECT_EQ(h.Messages(), std::vector<std::string>{"Rigbinder Sync stopped."});
    EXPECT_TRUE(h.host.apply_calls.empty());
    EXPECT_EQ(h.host.setting_writes.size(), writes_after_stop) << "nothing saved after the stop";
    EXPECT_FALSE(h.Stored().enabled);
    ASSERT_TRUE(h.disconnects.WaitFor(1));
    EXPECT_EQ(h.disconnects.Sent()[0].reason, "stopped");
    EXPECT_EQ(h.disconnects.Sent()[0].config.show_id, testing::kShowId);
    EXPECT_FALSE(h.sync().CachedConfig().has_value());
    EXPECT_EQ(h.TickAndFinish(), "") << "nothing left queued";
}

// Stop Sync forgets the run it had queued: after Start Sync the start run
// is not followed by the edit queued before the stop.
TEST(StopSync, ForgetsTheQueuedTrigger) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    h.sync().OnDrawingEdited("vw_edit");
    h.sync().StopSync();
    h.sync().StartSync();
    ASSERT_TRUE(h.WaitForNextResult());
    ASSERT_TRUE(h.sync().CollectRunResult());
    EXPECT_EQ(h.TickAndFinish(), "apply_wait") << "nothing of the stopped session runs";
    // The first "start" is the harness's own run and the second follows StartSync. Had the edit
    // survived the stop, "vw_edit" would show up in this list.
    EXPECT_EQ(h.runs.Triggers(), (std::vector<std::string>{"start", "start", "apply_wait"}));
}

// The stored configuration is complete, but no run has used it, so there is no session to end.
TEST(StopSync, BeforeAnyRunSendsNoDisconnect) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    h.sync().StopSync();
    EXPECT_EQ(h.Messages(), std::vector<std::string>{"Rigbinder Sync stopped."});
    EXPECT_FALSE(h.Stored().enabled);
    h.controller.reset();  // joins the background thread: anything posted has run or was dropped
    EXPECT_TRUE(h.disconnects.Sent().empty());
}

TEST(ResetSync, DisconnectsThenErasesTheStoredConfiguration) {
    Harness h;
    h.StoreConfig(CompleteConfig(true));
    const std::string guid = h.Stored().document_guid;
    // An acknowledgement waiting for this binding; the guid survives the
    // reset, so the same connection entered again would send it first thing.
    const std::string ack_key = MakeBindingSettingKey(h.Stored(), "pending_apply_ack");
    h.host.settings[ack_key] = R"({"acks":[]})";

    h.sync().ResetSync();

    EXPECT_EQ(h.Messages(), std::vector<std::string>{"Rigbinder Sync settings reset."});
    ASSERT_TRUE(h.disconnects.WaitFor(1));
    // A reset sends its disconnect from the stored configuration even though no run took place,
    // unlike StopSync in the test before.
    EXPECT_EQ(h.disconnects.Sent()[0].reason, "reset");
    const DocumentSyncConfig stored = h.Stored();
    EXPECT_TRUE(stored.api_key.empty());
    EXPECT_FALSE(stored.enabled);
    EXPECT_EQ(stored.document_guid, guid) << "the document keeps its identity";
    // An absent setting and an emptied one both count as cleared here.
    EXPECT_EQ(h.host.ReadSetting(ack_key).value_or(""), "");
}

TEST(DocumentClosed, DuringARunCancelsDisconnectsAndDropsTheResult) {
    Harness h;
    ASSERT_TRUE(h.StartAndFinish());
    // The stepped worker stops inside the run at Hold, which puts the close between the start of
    // the run and its result without relying on timing.
    h.runs.Then([&](SyncRunResult&) { h.Hold(); });
    h.sync().RequestSync("manual");
    ASSERT_TRUE(h.StepToHold());
    h.host.status_messages.clear();

    h.sync().OnDocumentClosed();
    EXPECT_FALSE(h.sync().CachedConfig().has_value());
    h.host.document_identity = "untitled";  // the next active document is not synced
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().OnIdle();

    EXPECT_TRUE(h.host.status_messages.empty());
    // The two runs are the harness's start and the cancelled "manual". A third would mean that the
    // idle tick had started one for the untitled document.
    EXPECT_EQ(h.runs.Count(), 2u);
    ASSERT_TRUE(h.disconnects.WaitFor(1));
    EXPECT_EQ(h.disconnects.Sent()[0].reason, "document_close");
}

TEST(SyncControllerDestruction, StopsAndJoinsTheRunningWorker) {
    // Lives outside the inner scope so it can be read once the harness is gone. The handler raises
    // it after its wait ends, so a controller that did not join its worker could leave it at 0.
    std::atomic<int> finished{0};
    {
        Harness h{testing::Worker::Thread};
        h.StoreConfig(CompleteConfig(true));
        h.runs.Then([&](SyncRunResult& result) {
            h.started.Notify();
            h.gate.Wait(result.input.cancellation_flag);  // never opened
            ++finished;
        });
        ASSERT_TRUE(h.sync().RequestSync("manual"));
        ASSERT_TRUE(h.started.WaitFor(1));
    }
    EXPECT_EQ(finished.load(), 1) << "the worker ended before the controller was gone";
}

TEST(BackgroundTaskRunner, StopDropsWaitingTasksAndStopsTheRunningOneAfterItsGrace) {
    // Told through a condition variable: std::atomic's wait, as the MinGW
    // runtime builds it, now and then missed the notification under Wine and
    // left the test waiting for ever.
    testing::Signal first_started;
    std::atomic<bool> first_saw_stop{false};
    std::atomic<bool> second_ran{false};
    {
        BackgroundTaskRunner runner(std::chrono::milliseconds(20));
        runner.Post([&](const CancellationFlag& stop) {
            first_started.Notify();
            while (!IsCancellationRequested(stop)) std::this_thread::yield();
            first_saw_stop = true;
        });
        runner.Post([&](const CancellationFlag&) { second_ran = true; });
        // Leaving the scope before the first task runs would drop it as a waiting task. Once it
        // has started, it occupies the runner's thread until the stop flag is raised after 20 ms,
        // so the second task is still waiting when the runner stops.
        ASSERT_TRUE(first_started.WaitFor(1));
    }
    EXPECT_TRUE(first_saw_stop);
    EXPECT_FALSE(second_ran);
}

TEST(BackgroundTaskRunner, TaskThatEndsWithinItsGraceIsNotStopped) {
    testing::Gate gate;
    testing::Signal started;
    // Starts as true so that a task that never reached its last line fails the test.
    std::atomic<bool> saw_stop{true};
    BackgroundTaskRunner runner(std::chrono::hours(1));
    runner.Post([&](const CancellationFlag& stop) {
        started.Notify();
        gate.Wait(stop);
        saw_stop = IsCancellationRequested(stop);
    });
    ASSERT_TRUE(started.WaitFor(1));
    // The stop begins before the gate opens, so the task is certain to end during the grace and
    // not ahead of the stop. With a grace of one hour, a raised flag could not be put down to the
    // time having run out.
    runner.BeginStop();
    gate.Open();
    runner.Stop();  // returns when the task ended, long before the grace
    EXPECT_FALSE(saw_stop);
}

TEST(BackgroundTaskRunner, RunsTasksInOrderAndSwallowsTheirFailures) {
    std::mutex mutex;
    std::vector<int> order;
    testing::Signal done;
    {
        BackgroundTaskRunner runner;
        runner.Post([](const CancellationFlag&) { throw std::runtime_error("ignored"); });
        for (int i = 0; i < 3; ++i) {
            runner.Post([&, i](const CancellationFlag&) {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
                done.Notify();
            });
        }
        // All three tasks must have run before the scope ends, since destroying the runner drops
        // those still waiting. After the scope no thread is left, so order can be read without the
        // lock.
        ASSERT_TRUE(done.WaitFor(3));
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// The thread does not live on for the whole session: it ends when nothing is
// left to do, and the next task gets a new one.
TEST(BackgroundTaskRunner, ThreadEndsWhenIdleAndTheNextTaskStartsANewOne) {
    BackgroundTaskRunner runner;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        testing::Signal done;
        runner.Post([&](const CancellationFlag&) { done.Notify(); });
        ASSERT_TRUE(done.WaitFor(1));
        const auto give_up = std::chrono::steady_clock::now() + testing::kWaitBound;
        // The signal is sent from inside the task, so the thread may still be running when WaitFor
        // returns. The loop polls up to a bound, turning a thread that never ends into a failed
        // check and not a hang.
        while (runner.ThreadRunning() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
        EXPECT_FALSE(runner.ThreadRunning());
    }
}

// The controller from GetSyncController lives for the process and keeps referring to its host, so
// a host local to the test would leave it with a dangling reference.
FakeHost& ProcessHost() {
    static FakeHost host;
    return host;
}

TEST(GetSyncController, NeedsItsHostAndIsCreatedOnce) {
    // The throw can be seen only before a provider is installed. When the tests are repeated in
    // one process, provider and controller are still there from the first round, so the check is
    // skipped.
    static bool first_time = true;  // the controller lives for the process (repeated runs)
    if (first_time) {
        EXPECT_THROW(GetSyncController(), std::logic_error);
    }
    first_time = false;
    InstallSyncHostProvider([]() -> IVWHost& { return ProcessHost(); });
    SyncController& first = GetSyncController();
    EXPECT_EQ(&first, &GetSyncController());
    EXPECT_EQ(&first.Host(), &ProcessHost());
}

}  // namespace
}  // namespace RGSync
