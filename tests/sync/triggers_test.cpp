/*
 * Pins down the rules that decide how a named trigger is treated and how long a failed run waits
 * before the next try. Trigger names are plain strings, so each property is looked up by exact
 * spelling, with a default for names the table does not know. The retry delay depends on the
 * failure count alone and is held within fixed limits at both ends.
 */
#include "sync/triggers.h"

#include <gtest/gtest.h>

#include <string>

#include "sync/retry_backoff.h"

namespace RGSync {
namespace {

// The rows below fill these members by position, so reordering the bools would silently swap
// expectations.
struct TriggerCase {
    std::string name;
    int32_t priority;
    bool bypass;
    bool observes;
    bool full;
    bool local_change;
    bool reports_edits;
};

// The properties vary independently: "manual" counts as a local change trigger but does not report
// local edits, while "vw_edit" does both.
TEST(TriggerTable, PropertiesOfEveryName) {
    const TriggerCase cases[] = {
        {"manual", 50, true, true, true, true, false},
        {"start", 50, true, true, true, false, false},
        {"document_open", 40, true, false, false, false, false},
        {"document_activate", 40, true, false, false, false, false},
        {"document_open_ready", 40, true, true, true, false, false},
        {"document_activate_ready", 40, true, true, true, false, false},
        {"focus_gain", 40, true, true, false, true, false},
        {"focus_loss", 30, false, true, false, true, true},
        {"document_save", 30, false, true, false, true, true},
        {"lighting_device_state", 25, false, true, false, true, true},
        {"vw_edit", 25, false, true, false, true, true},
        {"timer", 20, false, true, false, true, false},
        {"focus_pull", 20, false, true, false, true, false},
        {"field_mapping_refresh", 10, false, true, true, false, false},
        {"apply_ack", 10, false, false, false, false, false},
        {"pending", 10, false, true, false, false, false},
        {"apply_wait", 5, false, false, false, false, false},
        // Unknown names and other spellings: priority 10, observing, nothing else.
        {"something_else", 10, false, true, false, false, false},
        {"Manual", 10, false, true, false, false, false},
        {"", 10, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TriggerPriority(c.name), c.priority);
        EXPECT_EQ(BypassesRetryDelay(c.name), c.bypass);
        EXPECT_EQ(ObservesDrawing(c.name), c.observes);
        EXPECT_EQ(ForcesFullObservation(c.name), c.full);
        EXPECT_EQ(IsLocalChangeTrigger(c.name, true), c.local_change);
        // Without a baseline the answer is false for every row, "manual" and "vw_edit" included.
        EXPECT_FALSE(IsLocalChangeTrigger(c.name, false)) << "no local changes before the baseline";
        EXPECT_EQ(ReportsLocalEdits(c.name), c.reports_edits);
    }
}

// The index is the failure count: 0 gives 15 seconds, 3 gives 120, and from 4 on the delay stays
// at 300.
TEST(RetryBackoff, DelaysGrowToTheCeiling) {
    const int64_t expected[] = {15, 30, 60, 120, 300, 300, 300};
    for (int32_t failures = 0; failures < 7; ++failures) {
        EXPECT_EQ(RetryDelaySeconds(failures), expected[failures]) << failures;
    }
    // Counts outside the steps are clamped, a negative one to the first delay and a huge one to
    // the ceiling.
    EXPECT_EQ(RetryDelaySeconds(-3), 15);
    EXPECT_EQ(RetryDelaySeconds(1000000), 300);
    EXPECT_EQ(FormatRetryMessage("Rigbinder Sync: X.", 60), "Rigbinder Sync: X. Retrying in 60 seconds.");
}

}  // namespace
}  // namespace RGSync
