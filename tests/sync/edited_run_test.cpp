// A run during which the user edited the drawing: the instructions whose
// target the user left as the run's reading found it are carried out, the
// others acknowledged deferred; a document opened or activated meanwhile
// defers them all.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "state/setting_keys.h"
#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using testing::Harness;
using testing::Instruction;

// Compared word for word with the message in the stored acknowledgement, so a change of wording on
// either side fails these tests.
const char* kDeferredMessage = "Document changed before apply; refresh the observation and retry.";

// The object number is what TargetsNow later hands back as the target's object. The tests give
// each device its own, 11 to 13, so that one can't be mistaken for another.
FixturePayload ReadDevice(const std::string& uid, int32_t channel, uint64_t object) {
    FixturePayload device = testing::Device(uid, channel);
    device.read_from_object = object;
    return device;
}

// The host's devices as they stand when the targets are read.
std::vector<TargetReading> TargetsNow(const FakeHost& host, const std::vector<FixturePayload>& payloads) {
    // One reading per payload, in the payloads' order. A device that is gone still gets its entry,
    // so reading n belongs to payload n.
    std::vector<TargetReading> targets;
    for (const FixturePayload& payload : payloads) {
        TargetReading& target = targets.emplace_back();
        // Absent stands unless the loop below finds the UUID among the host's devices.
        target.found = TargetReading::Found::Absent;
        for (const FixturePayload& device : host.lighting_devices) {
            if (device.vectorworks_uid != payload.vectorworks_uid) continue;
            target.found = TargetReading::Found::Present;
            target.object = device.read_from_object;
            // Hashed from the fields as they are at this call. After an edit of u-2 the target is
            // still Present with object 12, so the hash is the one value here that can show the
            // edit.
            target.field_hash = ComputeFieldHash(device);
        }
    }
    return targets;
}

// Answers Applied for whatever it is given and leaves the host's devices untouched, so a later
// difference in a device comes from the test's own edits.
ApplyResult AppliesEach(const std::vector<FixturePayload>& payloads) {
    ApplyResult apply;
    for (const FixturePayload& payload : payloads) {
        InstructionApplyResult& entry = apply.instruction_results.emplace_back();
        entry.instruction_id = payload.instruction_id;
        entry.vectorworks_uid = payload.vectorworks_uid;
        entry.status = InstructionStatus::Applied;
    }
    return apply;
}

// instruction id -> status, and the deferred ones' message.
std::map<std::string, std::string> AcknowledgedStatuses(Harness& h) {
    // The key is built from the stored configuration's binding. If nothing is filed under it, the
    // lookup gives an empty string and the map stays empty, because parsing empty text would
    // throw.
    const std::string body = h.host.settings[MakeBindingSettingKey(h.Stored(), "pending_apply_ack")];
    std::map<std::string, std::string> statuses;
    if (body.empty()) return statuses;
    const nlohmann::json ack = nlohmann::json::parse(body);
    for (const auto& element : ack["acks"]) {
        statuses[element["instruction_id"]] = element["status"];
        if (element["status"] == "deferred") {
            EXPECT_EQ(element["message"], kDeferredMessage);
        }
    }
    return statuses;
}

TEST(EditedRun, OnlyTheInstructionsWhoseTargetTheUserLeftAloneAreCarriedOut) {
    // `applied` lists the instruction ids in the order the host received them, `acknowledged` what
    // was stored for the show, and `queued` the trigger still pending once the result is
    // collected.
    struct Case {
        const char* what;
        std::function<void(Harness&)> meanwhile;
        std::vector<std::string> applied;
        std::map<std::string, std::string> acknowledged;
        const char* queued;
    };
    // Changes the device in the host, then reports an edit without saying which device it was. The
    // controller can find that out only by reading the targets again.
    const auto edit = [](const char* uid) {
        return [uid](Harness& h) {
            for (FixturePayload& device : h.host.lighting_devices) {
                if (device.vectorworks_uid == uid) device.fields["Purpose"] = "Spot";
            }
            h.sync().OnDrawingEdited("vw_edit");
        };
    };
    const std::vector<Case> cases = {
        {"the user edits another device", edit("u-3"), {"i-1", "i-2"},
         {{"i-1", "applied"}, {"i-2", "applied"}}, "vw_edit"},
        {"the user edits a target", edit("u-2"), {"i-1"}, {{"i-1", "applied"}, {"i-2", "deferred"}}, "vw_edit"},
        {"the user deletes a target",
         [](Harness& h) {
             // With u-1 gone, TargetsNow answers Absent for i-1, which is deferred, while i-2
             // still finds u-2 unchanged and is applied.
             std::erase_if(h.host.lighting_devices, [](const auto& device) { return device.vectorworks_uid == "u-1"; });
             h.sync().OnDrawingEdited("vw_edit");
         },
         {"i-2"}, {{"i-1", "deferred"}, {"i-2", "applied"}}, "vw_edit"},
        {"the same document activated, nothing edited", [](Harness& h) { h.sync().OnDocumentActivated(); }, {},
         {{"i-1", "deferred"}, {"i-2", "deferred"}}, "document_activate_ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.host.lighting_devices = {ReadDevice("u-1", 1, 11), ReadDevice("u-2", 2, 12), ReadDevice("u-3", 3, 13)};
        // Holds the harness by reference and looks at the devices when called, not when installed,
        // so it sees what the user did in the meantime.
        h.host.targets_handler = [&h](const std::vector<FixturePayload>& payloads) {
            return TargetsNow(h.host, payloads);
        };
        h.host.apply_handler = AppliesEach;
        ASSERT_TRUE(h.StartAndFinish());
        // Drops what the first run reported, so the check for messages at the end concerns the
        // edited run alone.
        h.host.status_messages.clear();
        h.runs.Then([&](SyncRunResult& result) {
            h.gate.Wait(result.input.cancellation_flag);
            result.handshake.session_id = "s-1";
            result.instructions = {Instruction("i-1", "u-1"), Instruction("i-2", "u-2")};
            result.apply_batch = BuildApplyBatch(result.instructions, result.config.vw_field_mapping);
        });
        // The order matters: the run is requested before the user acts, and the gate opens only
        // afterwards, so no result can arrive before the edit.
        h.sync().RequestSync("manual");
        c.meanwhile(h);
        h.gate.Open();
        ASSERT_TRUE(h.WaitForNextResult());
        EXPECT_TRUE(h.sync().CollectRunResult());

        // Flattened over all apply calls, so the check depends on the order of the instructions
        // and not on how they were split into batches.
        std::vector<std::string> applied;
        for (const auto& batch : h.host.apply_calls) {
            for (const FixturePayload& payload : batch) applied.push_back(payload.instruction_id);
        }
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(AcknowledgedStatuses(h), c.acknowledged);
        EXPECT_EQ(h.sync().Schedule().pending_trigger, c.queued);
        EXPECT_TRUE(h.Messages().empty()) << "nothing to tell the user";
    }
}

// The run reports the user's edit of u-3 to the show, then the user edits
// u-2 before the run's result is processed, and puts u-3 back as it was.
// The show holds the value the run sent: the next run must report u-3 again,
// whether the run pulled an instruction it carried out or nothing.
TEST(EditedRun, AnEditTheRunSentAndTheUserUndidIsReportedAgain) {
    // With `pulls`, i-1 targets u-1, which nobody edits, so it is carried out. Without it the
    // batch is empty and nothing is applied.
    for (const bool pulls : {true, false}) {
        SCOPED_TRACE(pulls ? "the run carried out an instruction" : "the run pulled nothing");
        Harness h(testing::Worker::Thread);
        h.host.lighting_devices = {ReadDevice("u-1", 1, 11), ReadDevice("u-2", 2, 12),
                                   ReadDevice("u-3", 3, 13)};
        h.host.targets_handler = [&h](const std::vector<FixturePayload>& payloads) {
            return TargetsNow(h.host, payloads);
        };
        h.host.apply_handler = AppliesEach;
        ASSERT_TRUE(h.StartAndFinish());
        const auto set_purpose = [&h](const char* uid, const char* purpose) {
            for (FixturePayload& device : h.host.lighting_devices) {
                if (device.vectorworks_uid == uid) device.fields["Purpose"] = purpose;
            }
        };
        // Copied before the first edit so that the same value can be put back later; index 2 is
        // u-3.
        const std::string before = h.host.lighting_devices[2].fields["Purpose"];
        h.runs.Then([&](SyncRunResult& result) {
            h.gate.Wait(result.input.cancellation_flag);
            result.handshake.session_id = "s-1";
            if (pulls) result.instructions = {Instruction("i-1", "u-1")};
            result.apply_batch = BuildApplyBatch(result.instructions, result.config.vw_field_mapping);
        });
        set_purpose("u-3", "Spot");
        h.sync().OnDrawingEdited("vw_edit");
        // Counts every run since the harness was made: StartAndFinish's is the first, the edited
        // run the second, the follow-up the third. An edit doesn't run at once, so it keeps
        // ticking until the count is reached or the time is up. One run too many also gives false.
        const auto tick_until_runs = [&h](size_t count) {
            const auto give_up = std::chrono::steady_clock::now() + testing::kWaitBound;
            while (h.runs.Inputs().size() < count && std::chrono::steady_clock::now() < give_up) {
                h.sync().OnIdle();
                std::this_thread::yield();
            }
            return h.runs.Inputs().size() == count;
        };
        ASSERT_TRUE(tick_until_runs(2));
        // Without this the last check would prove nothing, since u-3 has to have been sent before
        // undoing it matters.
        ASSERT_TRUE(h.runs.Inputs().back().locally_changed_uids.contains("u-3"))
            << "the run reports the edit";
        set_purpose("u-2", "Spot");
        h.sync().OnDrawingEdited("vw_edit");
        h.gate.Open();
        ASSERT_TRUE(h.WaitForNextResult());
        EXPECT_TRUE(h.sync().CollectRunResult());
        ASSERT_EQ(h.host.apply_calls.size(), pulls ? 1u : 0u) << "the edited run carried out i-1";

        // u-3 has gone from its first value to Spot, which was sent, and back. Compared with the
        // reading before the edited run it looks unchanged, so its report must come from what that
        // run sent.
        set_purpose("u-3", before.c_str());
        h.sync().OnDrawingEdited("vw_edit");
        ASSERT_TRUE(tick_until_runs(3));
        EXPECT_TRUE(h.runs.Inputs().back().locally_changed_uids.contains("u-2"))
            << "the edit made during the run";
        EXPECT_TRUE(h.runs.Inputs().back().locally_changed_uids.contains("u-3"))
            << "the show still holds what the edited run sent";
    }
}

}  // namespace
}  // namespace RGSync
