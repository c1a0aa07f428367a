#include "sync/edited_run.h"

#include <string>
#include <utility>
#include <vector>

#include "sync/apply_outcomes.h"
#include "sync/run_binding.h"
#include "sync/sync_controller.h"
#include "sync/sync_messages.h"

namespace RGSync {

void KeepReadingOfTargets(SyncRunResult& result) noexcept {
    const SyncRunInput& input = result.input;
    if (!result.success || !input.observe || result.mapping_changed || result.adoption_present ||
        result.apply_batch.empty())
        return;
    try {
        result.targets_as_read = ReadTargetsOfBatch(input.payloads, result.apply_batch);
    } catch (...) {
        result.targets_as_read.reset();
    }
}

bool SyncController::EditedDuringRunOnly(const SyncRunResult& result) const {
    // A document opened or activated since makes the reading another
    // drawing's, or one whose devices were never reported.
    return result.targets_as_read && !result.apply_batch.empty() &&
           result.input.document_entries == document_entries_;
}

bool SyncController::ProcessEditedRun(SyncRunResult result) {
    DocumentScope& document = Document();
    const ReadingOfTargets& reading = *result.targets_as_read;
    // The mapping the reading was made with, so that the field hashes compare.
    const StringMap& mapping = result.input.config.vw_field_mapping;
    device_ledger_.RecordSentUnstored(BindingOf(result.input.config), result.input.locally_changed_uids);
    ApplyResult apply = acks_.ApplyBatch(result, [&](const std::vector<FixturePayload>& batch) {
        // Read in this callback, right before the apply: nothing the user
        // does comes between the two.
        const std::vector<TargetReading> now = host_.ReadInstructionTargets(batch, mapping);
        return ApplyWhereUnchanged(batch, reading, now, [&](const std::vector<FixturePayload>& unchanged) {
            return host_.ApplyFixturesToDocument(unchanged, document.BindingSuffix());
        });
    });
    RecordAppliedDevices(result, apply);
    acks_.ForgetDeliveredOutcomes(result);
    // The drawing may have changed: its acknowledgement is stored before
    // anything else can fail.
    acks_.StoreForRun(result, OutcomeToAcknowledge(apply));
    // A creation waiting for its geometry completes as any parked apply; its
    // completion ends the run as here, never as one the drawing did not
    // change under.
    result.edited_during_run = true;
    if (HoldPendingApply(result, apply)) return true;
    return FinishEditedRun(std::move(result), apply);
}

bool SyncController::FinishEditedRun(SyncRunResult result, const ApplyResult& apply) {
    device_ledger_.RecordDrawingChanges(BindingOf(result.input.config), apply);
    // As for any document change, the configuration and the fixture states
    // are not stored, nor is the reading a baseline: it came before the
    // user's edits. The run that follows reports the local edits again, and
    // the sync log tells of them then.
    result.sent_log_entry.clear();
    RecordRunInSyncLog(result, apply);
    if (RunHasProblems(0, 0, apply))
        host_.ShowStatusMessage(std::string(kNotAppliedMessage), kPersistentMessage);
    schedule_.DocumentChangedUnderRun();
    return true;
}

}  // namespace RGSync
