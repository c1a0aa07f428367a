#include "sync/device_ledger.h"

#include <unordered_set>
#include <utility>

namespace RGSync {
DeviceLedger::Reading DeviceLedger::BeginReading() const {
    Reading reading;
    reading.sequence = sequence_;
    std::shared_ptr<UidSet> applied;
    for (const Record& record : records_) {
        if (record.look_for != 0) reading.look_for.push_back(record.uuid);
        if (record.report_anew != 0) reading.report_anew.push_back(record.uuid);
        if (record.applied_since_observation != 0) {
            if (!applied) applied = std::make_shared<UidSet>();
            applied->insert(record.uuid);
        }
    }
    reading.applied_since_observation = std::move(applied);
    return reading;
}

DeviceLedger::Record& DeviceLedger::Touch(const std::string& uuid) {
    const auto [found, added] = index_.try_emplace(uuid, records_.size());
    if (added) records_.push_back(Record{uuid});
    return records_[found->second];
}

bool DeviceLedger::RecordApply(const std::vector<ApplyInstruction>& instructions, const ApplyResult& apply) {
    std::unordered_set<std::string> deletions;
    for (const ApplyInstruction& instruction : instructions) {
        if (instruction.operation == "delete_object") deletions.insert(instruction.instruction_id);
    }
    const uint64_t stamp = ++sequence_;
    bool read_now = false;
    for (const InstructionApplyResult& entry : apply.instruction_results) {
        const std::string& uuid = DeviceActedOn(entry);
        if (uuid.empty()) continue;
        Record& record = Touch(uuid);
        record.look_for = stamp;
        if (entry.answered_from_kept_outcome) {
            record.report_anew = stamp;
            read_now = true;
        } else if (entry.status == "applied" && deletions.contains(entry.instruction_id)) {
            record.report_anew = stamp;
            read_now = read_now || entry.device_remains;
        }
    }
    return read_now;
}

void DeviceLedger::RecordDrawingChanges(const ApplyResult& apply) {
    const uint64_t stamp = ++sequence_;
    for (const InstructionApplyResult& entry : apply.instruction_results) {
        const std::string& uuid = DeviceActedOn(entry);
        if (!uuid.empty() && ChangedTheDrawing(entry)) Touch(uuid).applied_since_observation = stamp;
    }
}

void DeviceLedger::BaselineRecordedAt(uint64_t sequence) {
    std::vector<Record> kept;
    index_.clear();
    for (Record& record : records_) {
        for (uint64_t* mark : {&record.look_for, &record.report_anew, &record.applied_since_observation}) {
            if (*mark <= sequence) *mark = 0;
        }
        if (record.look_for == 0 && record.report_anew == 0 && record.applied_since_observation == 0) continue;
        index_.emplace(record.uuid, kept.size());
        kept.push_back(std::move(record));
    }
    records_ = std::move(kept);
}

}  // namespace RGSync
