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

DocumentBinding BindingOfDrawing(const std::string& identity) {
    return DocumentBinding{identity, "guid-" + identity, "http://127.0.0.1:51000", "show-1", "key-1", true};
}

const DocumentBinding kRig = BindingOfDrawing("/shows/rig.vwx");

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
        EXPECT_FALSE(ledger.RecordApply(kRig, batch, apply));
        ledger.RecordDrawingChanges(kRig, apply);
    }
    EXPECT_EQ(ledger.RecordCount(), 2u) << "one record per device, however often touched";

    const DeviceLedger::Reading reading = ledger.BeginReading(kRig);
    EXPECT_EQ(Sorted(reading.look_for), (std::vector<std::string>{"u-1", "u-new"}));
    ASSERT_TRUE(reading.applied_since_observation);
    EXPECT_EQ(*reading.applied_since_observation, (UidSet{"u-1", "u-new"}));
    EXPECT_TRUE(reading.report_anew.empty());

    // After the reading began: u-1 again, and u-2 for the first time.
    ledger.RecordApply(kRig, {Instruction("u-2", "u-2")}, Applied({Outcome("u-2", "u-2", "error"),
                                                             Outcome("u-1", "u-1", "already_current")}));
    ledger.BaselineRecordedAt(kRig, reading.sequence);
    const DeviceLedger::Reading next = ledger.BeginReading(kRig);
    EXPECT_EQ(Sorted(next.look_for), (std::vector<std::string>{"u-1", "u-2"}));
    EXPECT_EQ(next.applied_since_observation, nullptr) << "neither was changed since";
    ledger.BaselineRecordedAt(kRig, next.sequence);
    EXPECT_EQ(ledger.RecordCount(), 0u);
    EXPECT_EQ(ledger.BindingCount(), 0u) << "a binding with nothing left to hold is dropped";
}

// Each drawing binding has records of its own: a baseline of one drawing, or
// of the same drawing under another connection, clears nothing another
// binding's reading still needs, and each reading takes only its own.
TEST(DeviceLedger, ABaselineClearsOnlyItsOwnBindingsRecords) {
    DocumentBinding rebound = kRig;
    rebound.show_id = "show-2";
    const DocumentBinding others[] = {BindingOfDrawing("/shows/other.vwx"), rebound};
    for (const DocumentBinding& other : others) {
        SCOPED_TRACE(other.document_identity + " " + other.show_id);
        DeviceLedger ledger;
        InstructionApplyResult created = Outcome("c-1", "u-planned", "applied");
        created.created_vectorworks_uid = "u-new";
        const ApplyResult rig_apply = Applied({created});
        ledger.RecordApply(kRig, {Instruction("c-1", "u-planned", "create_object")}, rig_apply);
        ledger.RecordDrawingChanges(kRig, rig_apply);
        const ApplyResult other_apply = Applied({Outcome("o-1", "o-1", "applied")});
        ledger.RecordApply(other, {Instruction("o-1", "o-1")}, other_apply);
        ledger.RecordDrawingChanges(other, other_apply);

        const DeviceLedger::Reading other_reading = ledger.BeginReading(other);
        EXPECT_EQ(other_reading.look_for, std::vector<std::string>{"o-1"});
        ledger.BaselineRecordedAt(other, other_reading.sequence);
        EXPECT_EQ(ledger.BindingCount(), 1u);

        const DeviceLedger::Reading rig_reading = ledger.BeginReading(kRig);
        EXPECT_EQ(rig_reading.look_for, std::vector<std::string>{"u-new"});
        ASSERT_TRUE(rig_reading.applied_since_observation);
        EXPECT_EQ(*rig_reading.applied_since_observation, UidSet{"u-new"});
        ledger.BaselineRecordedAt(kRig, rig_reading.sequence);
        EXPECT_EQ(ledger.RecordCount(), 0u);
    }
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
        entry.controller.device_remains = c.device_remains;
        entry.controller.answered_from_kept_outcome = c.kept;
        EXPECT_EQ(ledger.RecordApply(kRig, {Instruction("i-1", "u-1", c.operation)}, Applied({entry})), c.read_now);
        const DeviceLedger::Reading reading = ledger.BeginReading(kRig);
        EXPECT_EQ(reading.report_anew, c.reported ? std::vector<std::string>{"u-1"} : std::vector<std::string>{});
        EXPECT_EQ(reading.look_for, std::vector<std::string>{"u-1"});
    }
}

// A drawing stored under another name gets a copy of its old binding's
// records; one with no complete connection has no binding to file them
// under, and nothing is copied.
TEST(DeviceLedger, ADrawingStoredUnderAnotherNameGetsACopyOnlyWithAConnection) {
    DocumentBinding unconnected = BindingOfDrawing("/shows/copy.vwx");
    unconnected.api_key.clear();
    const struct {
        DocumentBinding now;
        size_t bindings;
    } cases[] = {{BindingOfDrawing("/shows/copy.vwx"), 2u}, {unconnected, 1u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now.api_key.empty() ? "no connection" : "connected");
        DeviceLedger ledger;
        ledger.RecordApply(kRig, {Instruction("u-1", "u-1")}, Applied({Outcome("u-1", "u-1", "applied")}));
        ledger.CopyRecords(kRig, c.now);
        EXPECT_EQ(ledger.BindingCount(), c.bindings);
        EXPECT_EQ(ledger.BeginReading(kRig).look_for, std::vector<std::string>{"u-1"}) << "copied, not moved";
    }
}

}  // namespace
}  // namespace RGSync
