#include "sync/run_activity_log.h"

#include <memory>
#include <optional>
#include <string>

#include "sync/activity_log_entries.h"
#include "sync/sync_controller.h"

namespace RGSync {

void NameObservedDevices(SyncRunResult& result) noexcept {
    const SyncRunInput& input = result.input;
    if (!result.success || !input.observe || result.mapping_changed || result.adoption_present) return;
    try {
        const StringMap& mapping = input.config.vw_field_mapping;
        result.device_names = std::make_shared<DeviceNameIndex>(input.document_identity, input.payloads, mapping);
        if (auto entry = ComposeSentLogEntry(input.payloads, input.locally_changed_uids, mapping,
                                             input.applied_since_observation.get()))
            result.sent_log_entry = std::move(*entry);
    } catch (...) {
        // The log then names devices by what the instructions carry.
        result.device_names.reset();
        result.sent_log_entry.clear();
    }
}

void SyncController::RecordRunInSyncLog(const SyncRunResult& result, const ApplyResult& apply) noexcept {
    try {
        if (result.device_names) device_names_ = result.device_names;
        // Names of another drawing would misname this one's devices.
        const DeviceNameIndex* names =
            device_names_ && device_names_->DocumentIdentity() == result.input.document_identity
                ? device_names_.get()
                : nullptr;
        const auto applied = ComposeApplyLogEntry(result.apply_batch, apply, result.config.vw_field_mapping, names);

        // The observation went out before the instructions were pulled.
        if (!result.sent_log_entry.empty()) host_.AppendSyncLogEntry(result.sent_log_entry);
        if (applied) host_.AppendSyncLogEntry(*applied);
    } catch (...) {
        // The log is an account of the sync, not part of it: an entry the
        // host refuses is left out, and the run's processing goes on.
    }
}

}  // namespace RGSync
