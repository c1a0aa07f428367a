#include <utility>

#include "sync/sync_run.h"
#include "sync/triggers.h"

namespace RGSync {

void PrepareObservation(SyncRunInput& input) {
    if (input.finished_extraction) {
        input.payloads = input.finished_extraction->TakePayloads();
        input.finished_extraction.reset();
    }
    if (!input.observe) return;
    input.baseline = ResolveFixtureBaseline(input.baseline, std::move(input.stored_fixture_states));
    input.stored_fixture_states.reset();
    const FixtureStateTable& states = input.baseline->states;
    // An unreadable stored table is no baseline: nothing is reported as
    // changed against it and the observation is full.
    input.no_baseline = (states.empty() && input.config.cursor.empty()) || input.baseline->unreadable;
    AssignFieldHashes(input.payloads);
    input.present_uids = CollectPresentUids(input.payloads);
    // A device of the stored table that the reading neither met nor looked
    // for may still lie in the drawing (moved behind the walk): reported
    // gone, the show would drop it.
    if (input.check_reading_against_stored && !input.baseline->unreadable &&
        AnyStoredDeviceMissing(input.present_uids, states))
        throw ReadingIncomplete();
    input.present_set_changed = PresentSetChanged(input.present_uids, states);
    if (input.detect_local_changes) {
        input.locally_changed_uids = FindLocallyChangedUids(input.payloads, states, input.no_baseline);
        if (!input.no_baseline) AddDevicesReportedAnew(input.reported_anew, input.present_uids, input.locally_changed_uids);
    }
    if (!input.locally_changed_uids.empty() && !ReportsLocalEdits(input.trigger)) input.trigger = "vw_edit";
}

void RecordObservedStates(SyncRunResult& result) {
    const SyncRunInput& input = result.input;
    if (!result.success || !input.observe || result.mapping_changed || result.adoption_present) return;
    result.recorded_baseline = RecordFixtureBaseline(input.payloads, input.started_at, input.baseline.get());
    std::vector<FixturePayload>().swap(result.input.payloads);
}

}  // namespace RGSync
