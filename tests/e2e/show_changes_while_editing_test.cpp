// A designer who keeps working on a large drawing does not hold back the
// show's changes: with an edit of one device every half second, the show's
// change of another device is carried out and acknowledged while the edits
// go on, and once they stop every value typed and every change of the show
// stands in the drawing and in the show.

#include <chrono>
#include <sstream>
#include <string>

#include "e2e/e2e_fixture.h"
#include "rig/lighting_rig.h"

namespace RGSyncE2E {
namespace {

using namespace std::chrono_literals;
using RGSync::Reference::InstructionState;
using RGSync::Reference::ShowInstruction;

constexpr int kDevices = 20'000;
constexpr const char* kEdited = "BENCH-7";    // the device the user keeps editing
constexpr const char* kChanged = "BENCH-11";  // the device the show changes
constexpr const char* kTyped = "Field 3";
constexpr const char* kShowField = "Field 0";
// Bounds of waits on a loaded machine under the sanitizers.
constexpr std::chrono::minutes kLongWait{10};
// The edits go on for at most this many half seconds while the show's change
// is on its way.
constexpr int kMostEdits = 40;

class ShowChangesWhileEditingTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        // The benchmark rig of 20,000 devices replaces the example rig.
        auto rig = RGSyncBench::BuildLightingRig(kDevices, false);
        for (const auto& device : rig->LightingDevices()) rig->Objects().ResetObject(device);
        rig->SaveDocumentAs(DrawingPath());
    }

    std::optional<ShowInstruction> Instruction(const std::string& id) {
        for (ShowInstruction& instruction : Show().Instructions()) {
            if (instruction.instruction_id == id) return std::move(instruction);
        }
        return std::nullopt;
    }

    std::ostringstream host_output_;
};

TEST_F(ShowChangesWhileEditingTest, TheShowsChangeOfAnotherDeviceIsAppliedWhileTheUserKeepsEditing) {
    const RGSync::StringMap mapping = RGSyncBench::RigFieldMapping();
    StartService(RGSync::Reference::ReferenceService::kAnyPortOutsideDiscoveryRange,
                 RGSync::Reference::FieldValues(mapping.begin(), mapping.end()));
    RGSyncHeadless::HeadlessSession& host = StartHost(host_output_);
    StartSync(Blob());
    ASSERT_TRUE(host.IdleUntil(
        [&] {
            const auto counters = Show().Counters();
            return counters.syncs_completed >= 1 && counters.waits >= 1;
        },
        kLongWait))
        << "the first sync of the whole rig";
    ASSERT_EQ(Show().Fixtures().size(), static_cast<size_t>(kDevices));

    int edits = 0;
    const auto edit = [&] {
        host.Edit(kEdited, {{kTyped, "typed-" + std::to_string(++edits)}});
        host.Idle(500ms);
    };
    edit();
    edit();
    const auto other = Show().QueueUpdate(kChanged, {{kShowField, "777"}});
    // And a change of the device the user is editing (another field).
    const auto edited = Show().QueueUpdate(kEdited, {{kShowField, "888"}});
    ASSERT_TRUE(other.instruction && edited.instruction);
    const auto queued = std::chrono::steady_clock::now();
    const std::string other_id = other.instruction->instruction_id;
    std::optional<std::chrono::steady_clock::duration> acknowledged_after;
    while (edits < kMostEdits) {
        edit();
        const auto instruction = Instruction(other_id);
        if (instruction && instruction->state == InstructionState::Acknowledged) {
            acknowledged_after = std::chrono::steady_clock::now() - queued;
            break;
        }
    }
    ASSERT_TRUE(acknowledged_after) << "the show's change waited for the user to stop editing (" << edits
                                    << " edits)";
    // The user goes on a little longer.
    edit();
    edit();
    std::cout << "the show's change was acknowledged "
              << std::chrono::duration<double>(*acknowledged_after).count() << " s after it was queued, during "
              << edits << " edits\n";
    const auto applied = Instruction(other_id);
    EXPECT_EQ(applied->status, "applied");
    EXPECT_EQ(applied->acknowledgement_ids.size(), 1u) << "never deferred: the user did not touch the device";

    // Settled: nothing the user typed is lost, and the show's changes stand.
    ASSERT_TRUE(host.IdleUntil(
        [&] {
            const auto instruction = Instruction(edited.instruction->instruction_id);
            return instruction && instruction->state == InstructionState::Acknowledged &&
                   ShowField(kEdited, kTyped) == "typed-" + std::to_string(edits) && !host.AcknowledgementPending();
        },
        kLongWait));
    EXPECT_EQ(Instruction(edited.instruction->instruction_id)->status, "applied");
    EXPECT_EQ(DrawingField(kEdited, kTyped), "typed-" + std::to_string(edits));
    EXPECT_EQ(DrawingField(kEdited, kShowField), "888");
    EXPECT_EQ(DrawingField(kChanged, kShowField), "777");
    EXPECT_EQ(ShowField(kChanged, kShowField), "777");
    EXPECT_EQ(ShowField(kEdited, kShowField), "888");
}

}  // namespace
}  // namespace RGSyncE2E
