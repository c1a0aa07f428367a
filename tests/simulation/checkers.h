#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "checker.h"

namespace RGSyncSim {

// No instruction pulled by a run that was stopped since (its cancel
// generation is gone), or pulled for another drawing, reaches the drawing.
// Accepts: instructions it never saw pulled (a creation's re-check); an
// identity the drawing goes by as the host tells it (the untitled one while
// the host keeps refusing the drawing's file location).
class InstructionsReachTheirDrawing final : public Checker {
public:
    InstructionsReachTheirDrawing(CheckSight& sight, std::function<uint64_t()> cancel_generation,
                                  std::function<std::set<std::string>()> identities)
        : Checker(sight), cancel_generation_(std::move(cancel_generation)), identities_(std::move(identities)) {}
    void RunFinished(const RGSync::SyncRunResult& result, const std::vector<MetFault>& faults) override;
    void BatchStarting(const std::vector<RGSync::FixturePayload>& payloads) override;

private:
    struct Pulled {
        uint64_t cancel_generation = 0;
        std::string document_identity;
    };
    std::function<uint64_t()> cancel_generation_;
    std::function<std::set<std::string>()> identities_;
    std::map<std::string, Pulled> pulled_;
};

// What the apply reports as applied is what the drawing holds, and what it
// reports already current holds the value asked for (by the field's rule).
// Accepts: only the last word of the batch on each device and field (a later
// instruction may change or delete it again); a creation waiting for its
// geometry (its re-check verifies it); a creation's "already current" (its
// check comes after edits the user may have made).
class AppliedValuesHeld final : public Checker {
public:
    using Checker::Checker;
    void BatchApplied(const RGSync::ApplyResult& result) override;
};

// A run whose request met a fault (no answer, a late one, an error status,
// an answer cut short or too large) does not end as a success: what the
// answer carried is not known to have arrived. Accepts: a run cancelled; an
// acknowledgement the service refused with a 4xx (the plug-in drops that
// body for good and says so, and the run goes on).
class FaultsFailTheirRun final : public Checker {
public:
    using Checker::Checker;
    void RunFinished(const RGSync::SyncRunResult& result, const std::vector<MetFault>& faults) override;
};

// No instruction is acknowledged more often than it was pulled.
class AcknowledgedOncePerPull final : public Checker {
public:
    using Checker::Checker;
    void AfterStep() override;
};

// The show never loses the fixture of a device that is still in the drawing:
// a UUID in the drawing at two checks in a row was there throughout (the
// show's UUIDs are never reused, and nothing reads the drawing between a
// deletion and its undo in one step; a copy that shares the UUID keeps it in
// the drawing), so it was there when every observation since the last check
// was read, and a removal can only come from a device the plug-in left out.
// Accepts: a device that came after the oldest reading still on its way; a
// fixture the show itself deleted (its device's pasted copy is reported
// afresh).
class NoDeviceDropped final : public Checker {
public:
    using Checker::Checker;
    void ReadingBegun() override;
    void AfterStep() override;

private:
    // The readings a run on its way may still carry.
    static constexpr size_t kReadingsInUse = 3;
    std::set<std::string> shown_devices_;  // devices the show knew at the last check
    uint64_t checks_ = 0;
    std::map<std::string, uint64_t> present_since_;  // per UUID, the check since which it is there
    std::deque<uint64_t> readings_begun_after_;      // the check count when each reading began
};

// A field the show held a value for at the last check is blank now, while
// every object of the drawing with that UUID holds a value for it: nothing
// in the drawing blanked it, so the plug-in reported a value it did not read.
// Accepts: UUIDs the user pasted copies of (which object is the device
// changes with deletions; a reading on its way may hold one that is gone).
class NoFieldBlanked final : public Checker {
public:
    using Checker::Checker;
    void CopyPasted(const std::string& uid) override { pasted_.insert(uid); }
    void AfterStep() override;

private:
    std::set<std::string> pasted_;
    std::set<std::pair<std::string, std::string>> shown_values_;  // (UUID, field) with a value at the last check
};

// The plug-in changes or deletes a Lighting Device only when it is the
// device the host finds for its UUID, the one reported for it: a pasted copy
// that shares the UUID stands for nothing, and a change written to it is
// lost to the show. Accepts: objects that are not devices.
class WritesReachTheDevice final : public Checker {
public:
    using Checker::Checker;
    void ObjectWritten(const char* call, VWSdk::ObjectHandle object) override;
};

// Every acknowledgement the show takes in, judged by what its instruction
// did to the drawing: an applied deletion is never acknowledged
// "object_missing"; a field the host held right after the instruction wrote
// it is never acknowledged as not retained; a field acknowledged applied
// holds its value, on the object it was written to. Accepts: a deletion
// acknowledged after the plug-in may have forgotten it (MemoryLost); a field
// written again since (a later instruction, the user, another object becoming
// the device); a device deleted since; a drawing read again from its file
// while several objects carry the UUID (which new handle was written is not
// known).
class AcknowledgementsTrue final : public Checker {
public:
    using Checker::Checker;
    void UserWrote(const std::string& uid, const std::string& field, const std::string& value,
                   bool on_device) override;
    void DeviceReplaced(const std::string& uid, bool known_before) override;
    void MemoryLost() override { ++memory_; }
    void BatchStarting(const std::vector<RGSync::FixturePayload>& payloads) override;
    void BatchApplied(const RGSync::ApplyResult& result) override;
    void AfterStep() override;

private:
    struct Applied {
        uint64_t order = 0;
        std::string status;
        int64_t memory = 0;  // the plug-in's memory it was applied in
        // Fields the drawing held as requested at the end of the batch, with
        // no later instruction of it touching them; the object written (the
        // device of the UUID then, when only one object carried it).
        std::set<std::string> held;
        VWSdk::ObjectHandle device = VWSdk::kNoObject;
        bool deleted = false;         // a deletion that removed its device in this memory
    };
    void NoteWrite(const std::string& uid, const std::string& field) { written_at_[{uid, field}] = ++counter_; }
    VWSdk::ObjectHandle JudgedDevice(const Applied& applied, const std::string& uid);
    void TraceAcknowledgement(const RGSync::Reference::ShowInstruction& instruction);

    uint64_t counter_ = 0;
    std::map<std::pair<std::string, std::string>, uint64_t> written_at_;  // the order of each write
    std::map<std::string, Applied> applied_;
    int64_t memory_ = 0;
    bool recheck_batch_ = false;  // the batch in progress re-checks creations
    std::map<std::string, size_t> judged_;  // acknowledgements of each instruction already judged
};

// An instruction reaches the drawing only when its target (the device of its
// UUID, or for a creation or repair the device its identity resolves to) is
// the object its run read, holding what that reading held: the user's edits
// since the reading, which the show has not seen, are never written over.
// Accepts: a target the drawing no longer holds (nothing there to write
// over); instructions of runs whose reading the show was not told of (no
// observation, or one made under a mapping the handshake replaced): nothing
// to judge them against; a creation's re-check (it writes nothing new).
class InstructionsMeetTheirReading final : public Checker {
public:
    using Checker::Checker;
    void RunFinished(const RGSync::SyncRunResult& result, const std::vector<MetFault>& faults) override;
    void BatchStarting(const std::vector<RGSync::FixturePayload>& payloads) override;

private:
    // What a run's reading found of an instruction's target.
    struct TargetAtReading {
        bool present = false;
        uint64_t object = 0;
        std::map<std::string, std::string> fields;
    };
    VWSdk::ObjectHandle TargetNow(const RGSync::FixturePayload& payload);
    std::string IdentityOf(VWSdk::ObjectHandle device);

    // Per instruction, as its last run's reading found its target.
    std::map<std::string, TargetAtReading> at_reading_;
};

// Once the loop has settled: every instruction acknowledged, the drawing and
// the show hold the same devices with the same values, and no edit of the
// user lost. Accepts: a field a requeued instruction replays (the show's
// values, applied after the user's edit); an instruction the show queued
// before the user's edit and handed out after it (the show decides such
// conflicts); UUIDs the user pasted copies of (the edit may have gone with an
// object that is no longer the device).
class SettledAgreement final : public Checker {
public:
    using Checker::Checker;
    void UserWrote(const std::string& uid, const std::string& field, const std::string& value,
                   bool on_device) override;
    void ShowQueued(const std::string& uid, const std::string& field, const std::string& value) override;
    void DeviceReplaced(const std::string& uid, bool known_before) override;
    void CopyPasted(const std::string& uid) override { pasted_.insert(uid); }
    void LeasesRanOut(const std::vector<std::string>& instruction_ids) override;
    void RunFinished(const RGSync::SyncRunResult& result, const std::vector<MetFault>& faults) override;
    void AtEnd() override;

private:
    enum class Side { User, Show };
    struct Change {
        Side side = Side::User;
        std::string value;
        uint64_t order = 0;
    };
    uint64_t counter_ = 0;
    std::map<std::pair<std::string, std::string>, Change> last_change_;
    std::set<std::string> pasted_;
    std::set<std::string> requeued_;                   // handed out again when a lease ran out
    std::map<std::string, uint64_t> last_pulled_at_;  // the change count when last pulled
};

// Every checker of the loop, in the order they report.
std::vector<std::unique_ptr<Checker>> LoopCheckers(CheckSight& sight, std::function<uint64_t()> cancel_generation,
                                                   std::function<std::set<std::string>()> identities);

}  // namespace RGSyncSim
