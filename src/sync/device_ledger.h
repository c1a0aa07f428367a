#pragma once

// What sync itself did to each drawing's devices that no recorded observation
// of that drawing holds yet: per drawing binding (the drawing and its
// connection, keyed as the binding's settings are), one record per UUID, each
// of its marks stamped with the ledger's sequence when it was last set. A
// reading takes what it needs with the sequence it began at; a baseline
// recorded from that reading clears every mark of its own binding stamped up
// to it, and nothing else: another drawing's baseline holds none of this
// drawing's devices. Whatever an apply touched after the reading began stays
// until a later reading's baseline holds it.
//
// Memory: a UUID is recorded once per binding however often it is touched,
// a binding's recorded baseline clears what its reading saw, and a binding
// left with no marks is dropped. The ledger therefore holds, for each
// binding, at most the distinct devices the show's instructions touched in
// it since the reading of its last recorded observation. The records of a
// drawing that is closed, or rebound to another connection, stay until that
// binding observes again: the show still holds those devices, and the next
// reading of that binding must look for them. Reset keeps them for the same
// reason (the connection entered again is the same binding), and its first
// observation, a full one, clears them. A drawing stored under another name
// gets a copy of its old binding's records (CopyRecords), which its own
// first observation clears.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/apply_result.h"
#include "state/document_sync_config.h"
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
    Reading BeginReading(const DocumentBinding& binding) const;

    // An apply's first pass (or whole apply): every device an instruction
    // result touched is looked for, and the UUIDs to report anew are
    // recorded. True when a reading should follow at once: an applied
    // deletion left a device with its UUID, or an instruction was answered
    // with a kept outcome.
    bool RecordApply(const DocumentBinding& binding, const std::vector<ApplyInstruction>& instructions,
                     const ApplyResult& apply);
    // A run sent the show these devices, and its result was overtaken by a
    // change of the document, so no stored state holds what it sent: each
    // is reported anew, or one the user put back as it was would go
    // unreported while the show keeps the value sent.
    void RecordSentUnstored(const DocumentBinding& binding, const UidSet& sent);
    // A completed apply (a parked one once its re-checks completed): the
    // devices it changed in the drawing.
    void RecordDrawingChanges(const DocumentBinding& binding, const ApplyResult& apply);
    // A baseline of `binding` recorded from the reading that began at
    // `sequence` holds what that reading saw.
    void BaselineRecordedAt(const DocumentBinding& binding, uint64_t sequence);

    // A drawing stored under another name since (Save As, a copied file)
    // holds what sync did to it under the binding it had (`before`): those
    // records are copied to its binding `now`, each mark with the later of
    // the two stamps. Copied, not moved: the file under the old name, opened
    // again, holds those devices too. Nothing is copied while `now` has no
    // complete connection.
    void CopyRecords(const DocumentBinding& before, const DocumentBinding& now);

    // Records over every binding, and the bindings that have any.
    size_t RecordCount() const;
    size_t BindingCount() const { return bindings_.size(); }

private:
    // The sequence at which each mark was last set; 0 = not marked.
    struct Record {
        std::string uuid;
        uint64_t look_for = 0;
        uint64_t report_anew = 0;
        uint64_t applied_since_observation = 0;
    };
    struct Records {
        std::vector<Record> records;  // in the order first touched
        std::unordered_map<std::string, size_t> index;
        // The record of `uuid`, created when new.
        Record& Touch(const std::string& uuid);
    };

    std::unordered_map<std::string, Records> bindings_;  // by binding key
    uint64_t sequence_ = 0;
};

}  // namespace RGSync
