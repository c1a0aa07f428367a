// What applies did to devices, kept until a baseline recorded from a reading
// that saw it: one record per UUID, cleared by the sequence its reading
// began at, whatever was touched since.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sync/controller_harness.h"
#include "sync/device_ledger.h"

namespace RGSync {
namespace {

using testing::Instruction;
using testing::Outcome;

ApplyResult Applied(std::vector<InstructionApplyResult> entries) {
    ApplyResult apply;
    apply.instruction_results = std::move(entries);
    return apply;
}

std::vector<std::string> Sorted(std::vector<std::string> uuids) {
    std::sort(uuids.begin(), uuids.end());
    return uuids;
}

TEST(DeviceLedger, ABaselineClearsWhatItsReadingSawAndNothingTouchedSince) {
    DeviceLedger ledger;
    InstructionApplyResult created = Outcome("c-1", "u-planned", "applied");
    created.created_vectorworks_uid = "u-new";
    const std::vector<ApplyInstruction> batch = {Instruction("c-1", "u-planned", "create_object"),
                                                 Instruction("u-1", "u-1")};
    for (int repeat = 0; repeat < 3; ++repeat) {
        const ApplyResult apply = Applied({created, Outcome("u-1", "u-1", "applied")});
        EXPECT_FALSE(ledger.RecordApply(batch, apply));
        ledger.RecordDrawingChanges(apply);
    }
    EXPECT_EQ(ledger.RecordCount(), 2u) << "one record per device, however often touched";

    const DeviceLedger::Reading reading = ledger.BeginReading();
    EXPECT_EQ(Sorted(reading.look_for), (std::vector<std::string>{"u-1", "u-new"}));
    ASSERT_TRUE(reading.applied_since_observation);
    EXPECT_EQ(*reading.applied_since_observation, (UidSet{"u-1", "u-new"}));
    EXPECT_TRUE(reading.report_anew.empty());

    // After the reading began: u-1 again, and u-2 for the first time.
    ledger.RecordApply({Instruction("u-2", "u-2")}, Applied({Outcome("u-2", "u-2", "error"),
                                                             Outcome("u-1", "u-1", "already_current")}));
    ledger.BaselineRecordedAt(reading.sequence);
    const DeviceLedger::Reading next = ledger.BeginReading();
    EXPECT_EQ(Sorted(next.look_for), (std::vector<std::string>{"u-1", "u-2"}));
    EXPECT_EQ(next.applied_since_observation, nullptr) << "neither was changed since";
    ledger.BaselineRecordedAt(next.sequence);
    EXPECT_EQ(ledger.RecordCount(), 0u);
}

// An applied deletion's UUID is reported anew (at once when a device still
// carries it); an answer from a kept outcome reports its device anew at once.
TEST(DeviceLedger, DeletionsAndKeptAnswersAreReportedAnew) {
    struct Case {
        const char* name;
        const char* operation;
        const char* status;
        bool device_remains;
        bool kept;
        bool reported;
        bool read_now;
    };
    const Case cases[] = {
        {"a deletion", "delete_object", "applied", false, false, true, false},
        {"a deletion leaving a copy", "delete_object", "applied", true, false, true, true},
        {"a deletion that failed", "delete_object", "error", false, false, false, false},
        {"an update", "update_fields", "applied", false, false, false, false},
        {"an answer from a kept outcome", "update_fields", "applied", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceLedger ledger;
        InstructionApplyResult entry = Outcome("i-1", "u-1", c.status);
        entry.device_remains = c.device_remains;
        entry.answered_from_kept_outcome = c.kept;
        EXPECT_EQ(ledger.RecordApply({Instruction("i-1", "u-1", c.operation)}, Applied({entry})), c.read_now);
        const DeviceLedger::Reading reading = ledger.BeginReading();
        EXPECT_EQ(reading.report_anew, c.reported ? std::vector<std::string>{"u-1"} : std::vector<std::string>{});
        EXPECT_EQ(reading.look_for, std::vector<std::string>{"u-1"});
    }
}

}  // namespace
}  // namespace RGSync
