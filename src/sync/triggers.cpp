/*
 * Answers each question about a trigger name from one constant table, so a trigger's properties
 * sit together in a single row. The public functions each pass the name to TraitsOf and return one
 * column of the row found. Nothing is stored between calls, and a name without a row gets the
 * properties of kUnknownTrigger.
 */
#include "sync/triggers.h"

#include <array>

namespace RGSync {
namespace {

struct TriggerTraits {
    std::string_view name;
    // With "timer" (20) queued, "focus_pull" (20) may replace it, while "pending" (10) may not.
    int32_t priority;
    bool bypasses_retry_delay;
    bool observes;
    bool forces_full;
    bool local_change;
    // Set only in rows that also set local_change. "timer" has local_change alone, so its name
    // gives way to "vw_edit" when changes are found.
    bool reports_edits;
};

constexpr TriggerTraits kUnknownTrigger{"", 10, false, true, false, false, false};

// clang-format off
constexpr std::array<TriggerTraits, 17> kTriggers{{
    // name                       prio  bypass observes full   local  edits
    {"manual",                    50,   true,  true,    true,  true,  false},
    {"start",                     50,   true,  true,    true,  false, false},
    {"document_open",             40,   true,  false,   false, false, false},
    {"document_activate",         40,   true,  false,   false, false, false},
    {"document_open_ready",       40,   true,  true,    true,  false, false},
    {"document_activate_ready",   40,   true,  true,    true,  false, false},
    {"focus_gain",                40,   true,  true,    false, true,  false},
    {"focus_loss",                30,   false, true,    false, true,  true},
    {"document_save",             30,   false, true,    false, true,  true},
    {"lighting_device_state",     25,   false, true,    false, true,  true},
    {"vw_edit",                   25,   false, true,    false, true,  true},
    {"timer",                     20,   false, true,    false, true,  false},
    {"focus_pull",                20,   false, true,    false, true,  false},
    {"field_mapping_refresh",     10,   false, true,    true,  false, false},
    {"apply_ack",                 10,   false, false,   false, false, false},
    {"pending",                   10,   false, true,    false, false, false},
    {"apply_wait",                 5,   false, false,   false, false, false},
}};
// clang-format on

const TriggerTraits& TraitsOf(std::string_view trigger) {
    // The first match wins, so a second row with the same name would never be reached.
    for (const auto& traits : kTriggers) {
        if (traits.name == trigger) return traits;
    }
    return kUnknownTrigger;
}

}  // namespace

int32_t TriggerPriority(std::string_view trigger) {
    return TraitsOf(trigger).priority;
}

bool BypassesRetryDelay(std::string_view trigger) {
    return TraitsOf(trigger).bypasses_retry_delay;
}

bool ObservesDrawing(std::string_view trigger) {
    return TraitsOf(trigger).observes;
}

bool ForcesFullObservation(std::string_view trigger) {
    return TraitsOf(trigger).forces_full;
}

// Readiness comes from the caller: "timer" gives false until document_ready is true, whatever its
// row says.
bool IsLocalChangeTrigger(std::string_view trigger, bool document_ready) {
    return document_ready && TraitsOf(trigger).local_change;
}

bool ReportsLocalEdits(std::string_view trigger) {
    return TraitsOf(trigger).reports_edits;
}

}  // namespace RGSync
