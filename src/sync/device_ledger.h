#pragma once

// What sync itself did to the drawing's devices that no recorded observation
// holds yet: one record per UUID, each of its marks stamped with the ledger's
// sequence when it was last set. A reading takes what it needs with the
// sequence it began at; a baseline recorded from that reading clears every
// mark stamped up to it, and nothing else. Whatever an apply touched after the
// reading began stays until a later reading's baseline holds it.
//
// Memory: a UUID is recorded once however often it is touched, and every
// recorded baseline clears what its reading saw. The ledger therefore holds
// at most the distinct devices the show's instructions touched since the
// reading of the last recorded observation; the idle schedule observes at
// the latest a minute after the last observation.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/apply_result.h"
#include "service/sync_service_client.h"
#include "sync/local_changes.h"

namespace RGSync {

class DeviceLedger {
public:
    // What an observing run's reading takes from the ledger when it begins.
    struct Reading {
        uint64_t sequence = 0;
        // The show holds these devices before any stored table does: the
        // walk looks for each one it did not meet before the run may report
        // it gone.
        std::vector<std::string> look_for;
        // A present device carrying one of these UUIDs is reported as changed
        // whatever its stored state: an applied deletion's UUID (the show
        // dropped the fixture, yet a pasted copy may still carry it), and the
        // devices of instructions answered with a kept outcome (the show took
        // the values that outcome observed, which an edit may have changed).
        std::vector<std::string> report_anew;
        // The devices sync changed in the drawing: they differ from their
        // stored states without being local edits, so the sync log does not
        // call them sent edits. Null when there are none.
        std::shared_ptr<const UidSet> applied_since_observation;
    };
    Reading BeginReading() const;

    // An apply's first pass (or whole apply): every device an instruction
    // result touched is looked for, and the UUIDs to report anew are
    // recorded. True when a reading should follow at once: an applied
    // deletion left a device with its UUID, or an instruction was answered
    // with a kept outcome.
    bool RecordApply(const std::vector<ApplyInstruction>& instructions, const ApplyResult& apply);
    // A completed apply: the devices it changed in the drawing.
    void RecordDrawingChanges(const ApplyResult& apply);
    // A baseline recorded from the reading that began at `sequence` holds
    // what that reading saw.
    void BaselineRecordedAt(uint64_t sequence);

    size_t RecordCount() const { return records_.size(); }

private:
    // The sequence at which each mark was last set; 0 = not marked.
    struct Record {
        std::string uuid;
        uint64_t look_for = 0;
        uint64_t report_anew = 0;
        uint64_t applied_since_observation = 0;
    };
    // The record of `uuid`, created when new.
    Record& Touch(const std::string& uuid);

    std::vector<Record> records_;  // in the order first touched
    std::unordered_map<std::string, size_t> index_;
    uint64_t sequence_ = 0;
};

}  // namespace RGSync
