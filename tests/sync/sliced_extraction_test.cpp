#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::CompleteConfig;
using testing::Device;
using testing::Harness;

const FixturePayload* PayloadOf(const SyncRunInput& input, const std::string& uid) {
    for (const auto& payload : input.payloads) {
        if (payload.vectorworks_uid == uid) return &payload;
    }
    return nullptr;
}

// The channel the run read for a device; nothing when the run left it out.
std::optional<int> ChannelOf(const SyncRunInput& input, const std::string& uid) {
    const FixturePayload* payload = PayloadOf(input, uid);
    if (payload == nullptr) return std::nullopt;
    return payload->channel;
}

// Idle ticks until the run being prepared has launched its worker.
bool TickUntilLaunchedIn(Harness& h) {
    for (int tick = 0; tick < 10 && h.sync().RunBeingPrepared(); ++tick) h.sync().OnIdle();
    return !h.sync().RunBeingPrepared();
}

// A document with its baseline of three devices, read one device per slice
// from now on.
class SlicedExtraction : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.StartAndFinish());
        h.host.lighting_devices = {Device("u-1", 1), Device("u-2", 2), Device("u-3", 3)};
        h.sync().RequestSync("manual");
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().CollectRunResult();
        ASSERT_EQ(h.Stored().fixture_states.size(), 3u);
        h.host.devices_per_slice = 1;
    }

    bool TickUntilLaunched() { return TickUntilLaunchedIn(h); }

    Harness h;
};

// A run begun by an idle tick reads within what the tick left of its budget:
// the tick's earlier work counts, not only the reading.
TEST_F(SlicedExtraction, ARunBegunByAnIdleTickReadsWithinWhatTheTickLeft) {
    h.sync().OnDrawingEdited("vw_edit");
    h.host.slice_calls.clear();
    constexpr auto kEarlierWork = std::chrono::milliseconds(6);
    h.host.on_expire_status_message = [&] { std::this_thread::sleep_for(kEarlierWork); };
    h.sync().OnIdle();
    h.host.on_expire_status_message = nullptr;
    ASSERT_TRUE(h.sync().RunBeingPrepared());
    ASSERT_EQ(h.host.slice_calls.size(), 1u);
    EXPECT_LE(h.host.slice_calls[0].budget, std::chrono::milliseconds(13) - kEarlierWork);
    EXPECT_TRUE(TickUntilLaunched());
}

// An edit lands between two slices: one device already read, one not yet.
// The run that was reading counts as overtaken, and the edit run after it
// reports both devices with their new values.
TEST_F(SlicedExtraction, EditsBetweenSlicesReachTheServiceInThisRunOrTheNext) {
    const size_t runs_before = h.runs.Count();
    h.sync().RequestSync("timer");  // reads u-1
    EXPECT_TRUE(h.sync().RunBeingPrepared());
    EXPECT_EQ(h.runs.Count(), runs_before) << "no worker before every device is read";

    h.host.lighting_devices[0] = Device("u-1", 11);
    h.host.lighting_devices[2] = Device("u-3", 33);
    h.sync().OnDrawingEdited("vw_edit");  // which objects changed is not said

    ASSERT_TRUE(TickUntilLaunched());
    ASSERT_TRUE(h.WaitForNextResult());
    const SyncRunInput overtaken = h.runs.Inputs().back();
    EXPECT_EQ(ChannelOf(overtaken, "u-1"), 1) << "read before the edit";
    EXPECT_EQ(ChannelOf(overtaken, "u-3"), 33) << "read after the edit";

    h.sync().OnIdle();  // collects the overtaken run and starts the next one
    ASSERT_TRUE(TickUntilLaunched());
    ASSERT_TRUE(h.WaitForNextResult());
    const SyncRunInput next = h.runs.Inputs().back();
    EXPECT_EQ(next.trigger, "vw_edit");
    EXPECT_EQ(ChannelOf(next, "u-1"), 11);
    EXPECT_EQ(ChannelOf(next, "u-3"), 33);
    EXPECT_EQ(next.locally_changed_uids, (UidSet{"u-1", "u-3"}));

    h.sync().OnIdle();
    EXPECT_FALSE(h.sync().Schedule().local_edits_pending) << "the edits are reported";
}

// The same before the document has a baseline: an edit between the slices
// of the first observation must not let the reading taken before it become
// the baseline, or no later run would ever report the edit. Whether the edit
// lands while the slices are read or while the worker runs, the overtaken run
// leaves the document without a baseline and a baseline run follows it.
TEST(SlicedFirstObservation, AnEditDuringTheFirstObservationIsReportedByTheBaselineRunAfterIt) {
    for (const bool edit_while_reading : {true, false}) {
        SCOPED_TRACE(edit_while_reading ? "edit between slices" : "edit while the worker runs");
        Harness h;
        h.StoreConfig(CompleteConfig(true));
        h.host.lighting_devices = {Device("u-1", 1), Device("u-2", 2)};
        h.host.devices_per_slice = 1;
        ASSERT_TRUE(h.sync().OnDocumentOpened());
        ASSERT_TRUE(h.WaitForNextResult());
        h.sync().OnIdle();  // collects "document_open", starts reading for the baseline
        ASSERT_TRUE(h.sync().RunBeingPrepared());

        if (!edit_while_reading) {
            ASSERT_TRUE(TickUntilLaunchedIn(h));
        }
        h.host.lighting_devices[0] = Device("u-1", 11);  // already read
        h.sync().OnDrawingEdited("vw_edit");
        ASSERT_TRUE(TickUntilLaunchedIn(h));
        ASSERT_TRUE(h.WaitForNextResult());
        const SyncRunInput overtaken = h.runs.Inputs().back();
        ASSERT_EQ(overtaken.trigger, "document_open_ready");
        ASSERT_EQ(ChannelOf(overtaken, "u-1"), 1);

        h.sync().CollectRunResult();
        EXPECT_FALSE(h.sync().Schedule().document_ready) << "a stale reading is no baseline";
        EXPECT_FALSE(h.sync().Schedule().local_edits_pending);
        EXPECT_EQ(h.sync().Schedule().pending_trigger, "document_open_ready");

        h.sync().OnIdle();
        ASSERT_TRUE(TickUntilLaunchedIn(h));
        ASSERT_TRUE(h.WaitForNextResult());
        const SyncRunInput baseline = h.runs.Inputs().back();
        EXPECT_EQ(baseline.trigger, "document_open_ready");
        EXPECT_TRUE(baseline.force_full);
        EXPECT_EQ(ChannelOf(baseline, "u-1"), 11);
        h.sync().CollectRunResult();
        EXPECT_TRUE(h.sync().Schedule().document_ready);
    }
}

// A device deleted between slices is not read, and the run after the edit
// notification reports the smaller set in full.
TEST_F(SlicedExtraction, ADeviceDeletedBetweenSlicesIsLeftOutAndTheSetIsReportedAgain) {
    h.sync().RequestSync("timer");
    h.host.lighting_devices.erase(h.host.lighting_devices.begin() + 1);  // u-2
    h.sync().OnDrawingEdited("vw_edit");
    ASSERT_TRUE(TickUntilLaunched());
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(PayloadOf(h.runs.Inputs().back(), "u-2"), nullptr);

    h.sync().OnIdle();
    ASSERT_TRUE(TickUntilLaunched());
    ASSERT_TRUE(h.WaitForNextResult());
    const SyncRunInput next = h.runs.Inputs().back();
    EXPECT_EQ(next.present_uids, (std::vector<std::string>{"u-1", "u-3"}));
    EXPECT_TRUE(next.present_set_changed);
}

// The finished cursor, with its bookkeeping of every listed device, is freed
// by the worker: at 20,000 devices that takes the main thread milliseconds.
TEST_F(SlicedExtraction, TheFinishedCursorIsReleasedByTheWorker) {
    h.host.extractions_released_on.clear();
    h.sync().RequestSync("timer");
    ASSERT_TRUE(TickUntilLaunched());
    ASSERT_TRUE(h.WaitForNextResult());
    ASSERT_EQ(h.host.extractions_released_on.size(), 1u);
    EXPECT_NE(h.host.extractions_released_on[0], std::this_thread::get_id());
}

// Stop, Reset, document close and activation drop the partial read: no
// worker ever starts from it.
TEST_F(SlicedExtraction, LifecycleCommandsAndDocumentEventsDropThePartialRead) {
    struct Case {
        const char* name;
        void (*act)(SyncController&);
    };
    const Case cases[] = {
        {"stop", [](SyncController& sync) { sync.StopSync(); }},
        {"reset", [](SyncController& sync) { sync.ResetSync(); }},
        {"close", [](SyncController& sync) { sync.OnDocumentClosed(); }},
        {"activate", [](SyncController& sync) { sync.OnDocumentActivated(); }},
    };
    for (const auto& c : cases) {
        Harness fresh;
        ASSERT_TRUE(fresh.StartAndFinish());
        fresh.host.lighting_devices = {Device("u-1", 1), Device("u-2", 2)};
        fresh.host.devices_per_slice = 1;
        fresh.sync().RequestSync("manual");
        ASSERT_TRUE(fresh.sync().RunBeingPrepared()) << c.name;
        const size_t slices = static_cast<size_t>(fresh.host.extraction_slices);
        c.act(fresh.sync());
        EXPECT_FALSE(fresh.sync().RunBeingPrepared()) << c.name;
        EXPECT_EQ(static_cast<size_t>(fresh.host.extraction_slices), slices) << c.name;
        for (const auto& input : fresh.runs.Inputs()) EXPECT_NE(input.trigger, "manual") << c.name;
    }
}

// A callback that collects a finished run and then starts the run queued
// behind it (its first slice of the reading) spends the frame on both: the
// slice gets what the collection left of the callback's budget, so that the
// callback stays within 16.7 ms however long the collection's stores took.
TEST(SlicedReadingBudget, TheSliceAfterACollectionInTheSameCallbackKeepsToTheFrame) {
    struct Case {
        const char* name;
        void (*callback)(SyncController&);
    };
    const Case cases[] = {
        {"focus regained", [](SyncController& sync) { sync.OnFocusGained(); }},
        {"an idle tick", [](SyncController& sync) { sync.OnIdle(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.StartAndFinish());
        h.host.lighting_devices = {Device("u-1", 1), Device("u-2", 2)};
        h.runs.Then([&h](SyncRunResult& result) { h.gate.Wait(result.input.cancellation_flag); });
        h.sync().RequestSync("manual");
        h.sync().RequestSync("focus_gain");  // waits for the run in progress
        h.gate.Open();
        ASSERT_TRUE(h.WaitForNextResult());
        // Storing the run's fixture states takes 8 ms (a large table).
        bool slept = false;
        h.host.write_fault = [&slept](FakeHost::Store, const std::string& key, const std::string&) {
            if (!slept && key.find("fixture_states") != std::string::npos) {
                slept = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(8));
            }
            return false;
        };
        h.host.slice_calls.clear();
        const auto callback_start = std::chrono::steady_clock::now();
        c.callback(h.sync());
        ASSERT_TRUE(slept) << "the callback stored the run's fixture states";
        ASSERT_FALSE(h.host.slice_calls.empty()) << "the callback started the queued run";
        const FakeHost::SliceCall& slice = h.host.slice_calls.front();
        const std::chrono::nanoseconds frame_left = std::max<std::chrono::nanoseconds>(
            std::chrono::nanoseconds{0}, std::chrono::microseconds{16700} - (slice.called - callback_start));
        EXPECT_LE(slice.budget, frame_left)
            << "the slice may run until "
            << std::chrono::duration<double, std::milli>(slice.called + slice.budget - callback_start).count()
            << " ms into the callback";
    }
}

}  // namespace
}  // namespace RGSync
