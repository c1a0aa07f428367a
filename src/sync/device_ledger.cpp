/*
 * Remembers, per drawing binding, which devices sync touched, using a counter as its clock. A
 * recording call raises the counter and stamps its marks with it; BeginReading hands out the marks
 * with the counter's current value, and BaselineRecordedAt later clears the marks up to that
 * value. Anything recorded between the two has a higher stamp and survives: with a reading begun
 * at 5, an apply stamped 6 is still marked after the baseline for 5.
 */
#include "sync/device_ledger.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "state/connection_blob.h"
#include "state/setting_keys.h"

namespace RGSync {
namespace {

// The key a binding's records are filed under: what the binding's settings
// keys end with.
std::string KeyOf(const DocumentBinding& binding) {
    return BindingKeySuffix(binding);
}

}  // namespace

DeviceLedger::Reading DeviceLedger::BeginReading(const DocumentBinding& binding) const {
    Reading reading;
    reading.sequence = sequence_;
    const auto found = bindings_.find(KeyOf(binding));
    if (found == bindings_.end()) return reading;
    std::shared_ptr<UidSet> applied;
    for (const Record& record : found->second.records) {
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

// A known UUID keeps its index; a new one gets the position its record is about to take at the
// end. The returned reference lasts only until the next Touch, which may grow the vector.
DeviceLedger::Record& DeviceLedger::Records::Touch(const std::string& uuid) {
    const auto [found, added] = index.try_emplace(uuid, records.size());
    if (added) records.push_back(Record{uuid});
    return records[found->second];
}

size_t DeviceLedger::RecordCount() const {
    size_t count = 0;
    for (const auto& [key, records] : bindings_) count += records.records.size();
    return count;
}

bool DeviceLedger::RecordApply(const DocumentBinding& binding, const std::vector<ApplyInstruction>& instructions,
                               const ApplyResult& apply) {
    std::unordered_set<std::string> deletions;
    for (const ApplyInstruction& instruction : instructions) {
        if (instruction.operation == "delete_object") deletions.insert(instruction.instruction_id);
    }
    const uint64_t stamp = ++sequence_;
    bool read_now = false;
    Records* records = nullptr;
    for (const InstructionApplyResult& entry : apply.instruction_results) {
        const std::string& uuid = DeviceActedOn(entry);
        if (uuid.empty()) continue;
        // Looked up at the first touched device, so an apply that touched none leaves no empty
        // binding behind.
        if (records == nullptr) records = &bindings_[KeyOf(binding)];
        Record& record = records->Touch(uuid);
        record.look_for = stamp;
        // Tested first, so a deletion answered from a kept outcome asks for a reading whether or
        // not its device remains. A freshly applied deletion asks for one only when the device is
        // still there.
        if (entry.controller.answered_from_kept_outcome) {
            record.report_anew = stamp;
            read_now = true;
        } else if (entry.status == InstructionStatus::Applied && deletions.contains(entry.instruction_id)) {
            record.report_anew = stamp;
            read_now = read_now || entry.controller.device_remains;
        }
    }
    return read_now;
}

void DeviceLedger::RecordSentUnstored(const DocumentBinding& binding, const UidSet& sent) {
    if (sent.empty()) return;
    const uint64_t stamp = ++sequence_;
    Records& records = bindings_[KeyOf(binding)];
    for (const std::string& uuid : sent) records.Touch(uuid).report_anew = stamp;
}

void DeviceLedger::RecordDrawingChanges(const DocumentBinding& binding, const ApplyResult& apply) {
    const uint64_t stamp = ++sequence_;
    Records* records = nullptr;
    for (const InstructionApplyResult& entry : apply.instruction_results) {
        const std::string& uuid = DeviceActedOn(entry);
        if (uuid.empty() || !ChangedTheDrawing(entry)) continue;
        if (records == nullptr) records = &bindings_[KeyOf(binding)];
        records->Touch(uuid).applied_since_observation = stamp;
    }
}

void DeviceLedger::CopyRecords(const DocumentBinding& before, const DocumentBinding& now) {
    // Without a connection the drawing has no binding to file them under.
    if (!HasCompleteConnection(now)) return;
    const std::string from = KeyOf(before);
    const std::string to = KeyOf(now);
    const auto found = bindings_.find(from);
    if (found == bindings_.end() || from == to) return;
    // Copied first: inserting the new binding may move the old one's records.
    const std::vector<Record> copied = found->second.records;
    Records& target = bindings_[to];
    for (const Record& record : copied) {
        Record& into = target.Touch(record.uuid);
        // The later stamp wins, so a mark is not cleared by a reading begun before it was last
        // set: stamps 4 and 7 give 7, and an unset 0 gives way to any stamp.
        into.look_for = std::max(into.look_for, record.look_for);
        into.report_anew = std::max(into.report_anew, record.report_anew);
        into.applied_since_observation = std::max(into.applied_since_observation, record.applied_since_observation);
    }
}

void DeviceLedger::BaselineRecordedAt(const DocumentBinding& binding, uint64_t sequence) {
    const auto found = bindings_.find(KeyOf(binding));
    if (found == bindings_.end()) return;
    Records kept;
    for (Record& record : found->second.records) {
        // Each mark is judged by itself. At sequence 5, a record with look_for 4 and report_anew 6
        // loses the first, keeps the second and so stays in the ledger.
        for (uint64_t* mark : {&record.look_for, &record.report_anew, &record.applied_since_observation}) {
            if (*mark <= sequence) *mark = 0;
        }
        if (record.look_for == 0 && record.report_anew == 0 && record.applied_since_observation == 0) continue;
        // Positions shift as records drop out, so the index is built anew. It must read the UUID
        // before the next line moves the record away.
        kept.index.emplace(record.uuid, kept.records.size());
        kept.records.push_back(std::move(record));
    }
    if (kept.records.empty()) {
        bindings_.erase(found);
    } else {
        found->second = std::move(kept);
    }
}

}  // namespace RGSync
