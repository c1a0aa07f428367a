#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "reference_service/show_records.h"

namespace RGSync::Reference {

// The field mapping the show hands out when none is given: canonical key ->
// Vectorworks field name of the Lighting Device, the four geometry keys
// included.
FieldValues DefaultFieldMapping();

// "name=value" of a command, name being a canonical key, a Vectorworks field
// name, or one of the geometry short forms x, y, z, rotation.
struct FieldAssignment {
    std::string name;
    std::string value;
};

// The instruction a command queued, or why it queued nothing.
struct QueueResult {
    std::optional<ShowInstruction> instruction;
    std::string error;
};

// The desktop side of one show, in memory: the fixtures it learned from the
// drawing's observations, the apply instructions it hands out and what their
// acknowledgements reported. Every operation is safe to call from any thread;
// the HTTP side and the command interface share one instance.
class ReferenceShow {
public:
    explicit ReferenceShow(FieldValues field_mapping = DefaultFieldMapping());
    ReferenceShow(const ReferenceShow&) = delete;
    ReferenceShow& operator=(const ReferenceShow&) = delete;

    // ---- the show API ----
    HandshakeAnswer Handshake(const HandshakeRequest& request);
    void Disconnect();
    void PublishFieldCatalog(std::vector<std::string> field_names);
    // Compares the reported objects with the show: new, changed and removed
    // fixtures become candidates (all accepted) that Commit applies.
    ObservationAnswer Observe(const ObservationRequest& request);
    CommitAnswer Commit(const std::string& sync_run_id);
    // Waits up to `wait` for a queued instruction; ends at once on Shutdown.
    ApplyWaitAnswer WaitForApply(std::chrono::milliseconds wait);
    // Hands out up to `limit` queued instructions, oldest first.
    ApplyPullAnswer Pull(int32_t limit);
    AckAnswer Acknowledge(const std::vector<AckEntry>& entries);
    // Queues again every instruction handed out without a final
    // acknowledgement, as when the lease of a handed-out instruction runs
    // out (its run was stopped before it could apply, or the acknowledgement
    // was forgotten by a reset). Returns how many.
    int32_t RequeueUnacknowledged();
    void CountRejected();

    // ---- commands of the desktop user ----
    // `fixture` is a vectorworks_uid, a fixture number (optionally written
    // "#N") or a rigbinder_fixture_id.
    QueueResult QueueUpdate(const std::string& fixture, const std::vector<FieldAssignment>& assignments);
    QueueResult QueueDelete(const std::string& fixture);
    // A new fixture with a new identity, created in the drawing with that
    // symbol (empty: the drawing's default) and those field values.
    QueueResult QueueCreate(const std::string& symbol_name, const std::vector<FieldAssignment>& assignments);

    // ---- views ----
    std::vector<ShowFixture> Fixtures() const;          // by fixture number
    std::vector<ShowInstruction> Instructions() const;  // in the order they were queued
    std::optional<ShowFixture> FindFixture(const std::string& fixture) const;
    ShowCounters Counters() const;
    const FieldValues& field_mapping() const { return field_mapping_; }
    // True when no instruction is queued or handed out without a final
    // acknowledgement (a withdrawn creation is finished).
    bool AllInstructionsAcknowledged() const;

    // Called after every change of the show, outside its lock.
    void SetChangeListener(std::function<void()> listener);

    // While one lives, changes made on its thread call the listener once, at
    // its end: the caller's account of a request then comes before what the
    // change sets off.
    class HeldNotifications {
    public:
        explicit HeldNotifications(ReferenceShow& show);
        ~HeldNotifications();
        HeldNotifications(const HeldNotifications&) = delete;
        HeldNotifications& operator=(const HeldNotifications&) = delete;

    private:
        friend class ReferenceShow;
        ReferenceShow& show_;
        HeldNotifications* outer_;
        bool changed_ = false;
    };
    // Ends every apply wait now and makes later waits answer at once.
    void Shutdown();

private:
    struct Candidate {
        enum class Kind { New, Changed, Relinked, Removed };
        Kind kind = Kind::New;
        int32_t fixture_id = 0;  // Changed, Relinked, Removed
        ObservedObject object;   // New, Changed, Relinked
    };
    struct ResolvedField {
        std::string vw_field;
        std::vector<std::string> keys;
    };

    const ShowFixture* FindLocked(const std::string& fixture) const;
    std::optional<ResolvedField> ResolveField(const std::string& name, std::string& error) const;
    bool BuildValues(const std::vector<FieldAssignment>& assignments, ShowInstruction& instruction,
                     std::string& error) const;
    ShowInstruction& AddInstruction(ShowInstruction instruction);
    std::string NewIdentity();
    void IndexFixture(const ShowFixture& fixture);
    void UnindexFixture(const ShowFixture& fixture);
    void RemoveFixture(int32_t fixture_id);
    void WithdrawCreation(int32_t fixture_id);
    void ApplyCandidate(Candidate&& candidate);
    void ApplyAcknowledgedFields(ShowFixture& fixture, const std::vector<FieldAck>& fields);
    AckOutcome AcknowledgeOne(const AckEntry& entry, AckAnswer& answer);
    void Changed(std::unique_lock<std::mutex>& lock);

    const FieldValues field_mapping_;

    mutable std::mutex mutex_;
    std::condition_variable queued_changed_;
    bool stopping_ = false;
    std::function<void()> listener_;

    std::map<int32_t, ShowFixture> fixtures_;
    std::unordered_map<std::string, int32_t> by_uid_;
    std::unordered_map<std::string, int32_t> by_identity_;
    int32_t next_fixture_id_ = 1;
    int32_t next_identity_ = 1;

    std::vector<ShowInstruction> instructions_;
    std::unordered_map<std::string, size_t> instruction_index_;
    size_t queued_count_ = 0;
    // The index of the creation of each fixture the show created, until the
    // fixture leaves the show.
    std::unordered_map<int32_t, size_t> creation_of_fixture_;

    std::map<std::string, std::vector<Candidate>> candidates_;  // by sync run id
    std::deque<std::string> candidate_runs_;                    // oldest first, bounded
    std::set<std::string> documents_observed_;
    std::map<std::string, std::string> snapshot_by_document_;
    std::vector<std::string> field_catalog_;
    int64_t next_session_ = 1;
    int64_t next_run_ = 1;
    int64_t revision_ = 0;
    ShowCounters counters_;
};

}  // namespace RGSync::Reference
