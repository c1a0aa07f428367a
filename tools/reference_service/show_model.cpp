/*
 * Keeps an in-memory show in step with a drawing through two flows. In the first, Observe compares
 * reported objects with the fixtures and stores the differences as candidates under a sync run id,
 * and Commit later applies them. In the second, queued instructions are announced by WaitForApply,
 * handed out by Pull and settled by Acknowledge, which writes the reported values back into the
 * fixtures. One mutex guards all of this state, and the private helpers expect it to be held
 * already. The request methods end in Changed, which releases the lock before the listener runs,
 * so shared state must not be touched after that call.
 */
#include "reference_service/show_model.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

namespace RGSync::Reference {

namespace {

// Bounds the observations kept while they wait for a commit. Once a 17th run is stored the oldest
// is dropped, and committing that one then finds nothing and answers with zero counts.
constexpr size_t kKeptCandidateRuns = 16;

bool IsAllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts "12" and "#12" as 12; "#", "-3" and "" give nullopt. The limit of nine digits keeps the
// largest value, 999999999, inside int32_t, so neither std::stol nor the cast can overflow.
std::optional<int32_t> ParseFixtureNumber(const std::string& text) {
    const std::string digits = text.starts_with('#') ? text.substr(1) : text;
    if (!IsAllDigits(digits) || digits.size() > 9) {
        return std::nullopt;
    }
    return static_cast<int32_t>(std::stol(digits));
}

// With either status the drawing holds the value, so the field counts as advanced and its value is
// copied into the fixture.
bool IsAppliedFieldStatus(const std::string& status) {
    return status == "applied" || status == "already_current";
}

// An acknowledged status after which the instruction is finished.
bool IsFinalStatus(const std::string& status) {
    // Any status other than these two finishes the instruction, including one this code does not
    // know.
    return status != "deferred" && status != "pending_geometry";
}

void AddUnique(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) {
        list.push_back(value);
    }
}

}  // namespace

FieldValues DefaultFieldMapping() {
    return {
        {"channel", "Channel"},
        {"absolute_address", "Absolute Address"},
        {"universe", "Universe"},
        {"dmx_address", "DMX Address"},
        {"unit_number", "Unit Number"},
        {"position", "Position"},
        {"purpose", "Purpose"},
        {"color", "Color"},
        {"gobo_1", "Gobo 1"},
        {"wattage", "Wattage"},
        {"mode", "Mode"},
        {"device_type", "Device Type"},
        {"fixture_type", "Instrument Type"},
        {"x_coordinate", "X Location"},
        {"y_coordinate", "Y Location"},
        {"z_coordinate", "Z Location"},
        {"rotation", "Rotation"},
    };
}

ReferenceShow::ReferenceShow(FieldValues field_mapping) : field_mapping_(std::move(field_mapping)) {}

namespace {
// Head of a per-thread stack of holds, linked through outer_. Holds on different shows share the
// stack, which is why Changed compares show_ before it marks one.
thread_local ReferenceShow::HeldNotifications* t_held_notifications = nullptr;
}  // namespace

ReferenceShow::HeldNotifications::HeldNotifications(ReferenceShow& show)
    : show_(show), outer_(t_held_notifications) {
    // The initializer has already saved the previous head in outer_; overwriting it earlier would
    // lose the enclosing hold.
    t_held_notifications = this;
}

ReferenceShow::HeldNotifications::~HeldNotifications() {
    // Popped before the listener runs, so a change the listener makes itself reaches the enclosing
    // hold or notifies directly instead of marking this dying object. Holds must therefore end on
    // their own thread, in reverse order of creation.
    t_held_notifications = outer_;
    if (changed_) {
        std::function<void()> listener;
        {
            // The listener is copied under the lock but called after its release, because it may
            // call back into the show and the mutex is not recursive.
            const std::lock_guard<std::mutex> lock(show_.mutex_);
            listener = show_.listener_;
        }
        if (listener) {
            listener();
        }
    }
}

// Must be entered with the lock held and returns with it released. The listener is copied before
// unlocking, since SetChangeListener could replace it at any moment afterwards.
void ReferenceShow::Changed(std::unique_lock<std::mutex>& lock) {
    ++revision_;
    const std::function<void()> listener = listener_;
    lock.unlock();
    // The innermost hold on this show takes the notification. Several changes under one hold only
    // set the same flag, so they end in a single call.
    for (HeldNotifications* held = t_held_notifications; held != nullptr; held = held->outer_) {
        if (&held->show_ == this) {
            held->changed_ = true;
            return;
        }
    }
    if (listener) {
        listener();
    }
}

// ---- the show API ----

HandshakeAnswer ReferenceShow::Handshake(const HandshakeRequest& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++counters_.handshakes;
    HandshakeAnswer answer;
    answer.session_id = "session-" + std::to_string(next_session_++);
    // Only a "full" observation enters a document in this set, so one that has sent nothing but
    // deltas is still asked for a full one.
    answer.requires_full_observation = !documents_observed_.contains(request.document_id);
    answer.vw_version = request.vw_version;
    answer.field_mapping = field_mapping_;
    // Two keys mapped to the same field yield one entry, and a key mapped to an empty name yields
    // none.
    for (const auto& [key, field] : field_mapping_) {
        if (!field.empty()) {
            AddUnique(answer.known_fields, field);
        }
    }
    // Read before Changed counts this handshake: on a fresh show the cursor is "rev-0" and
    // revision_ becomes 1 afterwards.
    answer.cursor = "rev-" + std::to_string(revision_);
    Changed(lock);
    return answer;
}

void ReferenceShow::Disconnect() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++counters_.disconnects;
    Changed(lock);
}

void ReferenceShow::PublishFieldCatalog(std::vector<std::string> field_names) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++counters_.catalogs;
    field_catalog_ = std::move(field_names);
    Changed(lock);
}

ObservationAnswer ReferenceShow::Observe(const ObservationRequest& request) {
    // Fixtures are only compared here, not altered; the differences wait in candidates_ until
    // Commit. Each object is sorted as changed, relinked or new, and the fixtures that nothing
    // accounted for come last as removed.
    std::unique_lock<std::mutex> lock(mutex_);
    ++counters_.observations;
    if (request.observation_type == "full") {
        ++counters_.full_observations;
    } else {
        ++counters_.delta_observations;
    }

    // The last report of each object wins.
    std::unordered_map<std::string, const ObservedObject*> reported;
    // Holds pointers into request.objects, which outlives the call. With reports A, B, A the entry
    // for A points at the third object, so the address comparison in the main loop skips the
    // first.
    reported.reserve(request.objects.size());
    for (const ObservedObject& object : request.objects) {
        if (!object.vectorworks_uid.empty()) {
            reported[object.vectorworks_uid] = &object;
        }
    }
    // Removal is judged from this set for deltas as well as full observations. A delta therefore
    // has to list its unchanged devices in present_uids, or their fixtures become removal
    // candidates.
    std::unordered_set<std::string> present(request.present_uids.begin(), request.present_uids.end());
    for (const auto& [uid, object] : reported) {
        present.insert(uid);
    }

    std::vector<Candidate> candidates;
    // Fixtures already claimed by an object with a new UUID. It keeps a second object from
    // claiming the same fixture, and keeps the fixture from also being listed as removed.
    std::unordered_set<int32_t> relinked;
    ObservationAnswer answer;
    for (const ObservedObject& object : request.objects) {
        if (object.vectorworks_uid.empty() || reported.at(object.vectorworks_uid) != &object) {
            continue;
        }
        if (const auto known = by_uid_.find(object.vectorworks_uid); known != by_uid_.end()) {
            const ShowFixture& fixture = fixtures_.at(known->second);
            const bool identity_changed = !object.rigbinder_fixture_id.empty() &&
                                          object.rigbinder_fixture_id != fixture.rigbinder_fixture_id;
            // A creation acknowledged with an error names the object it made:
            // the drawing reporting that object shows the fixture is there.
            if (fixture.fields != object.fields || identity_changed || fixture.pending_creation) {
                candidates.push_back({Candidate::Kind::Changed, fixture.fixture_id, object});
                ++answer.changed_count;
            }
            continue;
        }
        // An unknown UUID carrying the identity of a fixture whose own UUID is
        // gone (or was never known: a pending creation) is that fixture.
        if (!object.rigbinder_fixture_id.empty()) {
            if (const auto owner = by_identity_.find(object.rigbinder_fixture_id);
                owner != by_identity_.end()) {
                const ShowFixture& fixture = fixtures_.at(owner->second);
                // If fixture 3 had UUID A and an object with UUID B carries its identity, B is
                // relinked to fixture 3 only when A is no longer present. With A still there, B is
                // a copy and becomes a new fixture. The insert comes second so that a fixture is
                // claimed only when the first test holds.
                if ((fixture.pending_creation || !present.contains(fixture.vectorworks_uid)) &&
                    relinked.insert(fixture.fixture_id).second) {
                    candidates.push_back({Candidate::Kind::Relinked, fixture.fixture_id, object});
                    ++answer.changed_count;
                    continue;
                }
            }
        }
        candidates.push_back({Candidate::Kind::New, 0, object});
        ++answer.new_count;
    }
    for (const auto& [fixture_id, fixture] : fixtures_) {
        // A pending creation is known by a placeholder UUID that the drawing cannot report, so its
        // absence says nothing about the device.
        if (!fixture.pending_creation && !present.contains(fixture.vectorworks_uid) &&
            !relinked.contains(fixture_id)) {
            candidates.push_back({Candidate::Kind::Removed, fixture_id, {}});
            ++answer.removed_count;
        }
    }

    answer.sync_run_id =
        request.sync_run_id.empty() ? "ref-run-" + std::to_string(next_run_++) : request.sync_run_id;
    answer.candidate_change_count = static_cast<int32_t>(candidates.size());
    answer.accepted_candidate_count = answer.candidate_change_count;
    const auto last_snapshot = snapshot_by_document_.find(request.document_id);
    // True for the first observation of a document as well. The comparison has to come before the
    // new hash is stored, or it would always match.
    answer.snapshot_changed =
        last_snapshot == snapshot_by_document_.end() || last_snapshot->second != request.snapshot_hash;
    snapshot_by_document_[request.document_id] = request.snapshot_hash;
    if (request.observation_type == "full") {
        documents_observed_.insert(request.document_id);
    }

    // With nothing to commit the sync is complete now; otherwise Commit counts it.
    if (candidates.empty()) {
        ++counters_.syncs_completed;
    } else {
        // A run id sent again replaces its stored candidates but keeps its place in the queue. The
        // test must precede the assignment below, which creates the entry.
        if (!candidates_.contains(answer.sync_run_id)) {
            candidate_runs_.push_back(answer.sync_run_id);
        }
        candidates_[answer.sync_run_id] = std::move(candidates);
        // Both containers must hold the same run ids, so each eviction removes from both.
        while (candidate_runs_.size() > kKeptCandidateRuns) {
            candidates_.erase(candidate_runs_.front());
            candidate_runs_.pop_front();
        }
    }
    Changed(lock);
    return answer;
}

CommitAnswer ReferenceShow::Commit(const std::string& sync_run_id) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++counters_.commits;
    CommitAnswer answer;
    // An unknown, evicted or already committed run id is no error: the answer keeps its zero
    // counts.
    const auto found = candidates_.find(sync_run_id);
    if (found != candidates_.end()) {
        std::vector<Candidate> candidates = std::move(found->second);
        candidates_.erase(found);
        for (Candidate& candidate : candidates) {
            ApplyCandidate(std::move(candidate));
        }
        // ApplyCandidate moves the contents out of the elements but the vector keeps its size. The
        // count includes candidates that turned out to have no effect.
        answer.candidate_count = static_cast<int32_t>(candidates.size());
        answer.committed_candidate_count = answer.candidate_count;
        if (const auto run = std::find(candidate_runs_.begin(), candidate_runs_.end(), sync_run_id);
            run != candidate_runs_.end()) {
            candidate_runs_.erase(run);
        }
        ++counters_.syncs_completed;
    }
    Changed(lock);
    return answer;
}

void ReferenceShow::ApplyCandidate(Candidate&& candidate) {
    // Other commits or acknowledgements may have altered the show since the observation, so each
    // case checks the current state again. Leaving the switch with break means the object is
    // learned as a new fixture.
    switch (candidate.kind) {
        case Candidate::Kind::Removed:
            RemoveFixture(candidate.fixture_id);
            return;
        case Candidate::Kind::Changed:
        case Candidate::Kind::Relinked: {
            const auto found = fixtures_.find(candidate.fixture_id);
            if (found == fixtures_.end()) {
                break;  // gone since the observation: learn it anew
            }
            ShowFixture& fixture = found->second;
            const auto uid_owner = by_uid_.find(candidate.object.vectorworks_uid);
            if (uid_owner != by_uid_.end() && uid_owner->second != fixture.fixture_id) {
                return;  // the UUID went to another fixture meanwhile
            }
            // The index entries must go while the fixture still carries its old UUID and identity;
            // afterwards the stale keys could no longer be found.
            UnindexFixture(fixture);
            fixture.vectorworks_uid = candidate.object.vectorworks_uid;
            fixture.pending_creation = false;
            fixture.fields = std::move(candidate.object.fields);
            fixture.field_hash = std::move(candidate.object.field_hash);
            const std::string& identity = candidate.object.rigbinder_fixture_id;
            // The fixture's own identity has just been taken out of the index, so a hit here means
            // another fixture holds the reported one. In that case this fixture keeps the identity
            // it had.
            if (!identity.empty() && identity != fixture.rigbinder_fixture_id &&
                !by_identity_.contains(identity)) {
                fixture.rigbinder_fixture_id = identity;
            }
            IndexFixture(fixture);
            return;
        }
        case Candidate::Kind::New:
            break;
    }
    ObservedObject& object = candidate.object;
    if (const auto known = by_uid_.find(object.vectorworks_uid); known != by_uid_.end()) {
        // Learned by an earlier commit of the same drawing state.
        ShowFixture& fixture = fixtures_.at(known->second);
        fixture.fields = std::move(object.fields);
        fixture.field_hash = std::move(object.field_hash);
        return;
    }
    ShowFixture fixture;
    fixture.fixture_id = next_fixture_id_++;
    fixture.vectorworks_uid = object.vectorworks_uid;
    // A copied device carries the identity of its original. While that is in use the copy gets a
    // fresh one, so an identity leads to a single fixture.
    fixture.rigbinder_fixture_id =
        !object.rigbinder_fixture_id.empty() && !by_identity_.contains(object.rigbinder_fixture_id)
            ? object.rigbinder_fixture_id
            : NewIdentity();
    fixture.fields = std::move(object.fields);
    fixture.field_hash = std::move(object.field_hash);
    // Indexed before the move below, which may leave the strings used as keys empty.
    IndexFixture(fixture);
    fixtures_.emplace(fixture.fixture_id, std::move(fixture));
}

ApplyWaitAnswer ReferenceShow::WaitForApply(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++counters_.waits;
    // The mutex is released while waiting, so other threads can queue instructions. The count is
    // tested again because the wait also ends on shutdown, which is reported as a timeout if
    // nothing is queued.
    const bool available = queued_changed_.wait_for(lock, wait, [this] {
        return stopping_ || queued_count_ > 0;
    }) && queued_count_ > 0;
    ApplyWaitAnswer answer;
    answer.apply_available = available;
    answer.can_apply = true;
    answer.wait_timed_out = !available;
    answer.pending_apply_instruction_count = static_cast<int32_t>(queued_count_);
    Changed(lock);
    return answer;
}

ApplyPullAnswer ReferenceShow::Pull(int32_t limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++counters_.pulls;
    ApplyPullAnswer answer;
    for (ShowInstruction& instruction : instructions_) {
        // queued_count_ must equal the number of instructions in state Queued: it ends this scan
        // early and wakes the waiters, so each change of state has to adjust it. A limit of zero
        // or less hands out nothing.
        if (static_cast<int32_t>(answer.instructions.size()) >= limit || queued_count_ == 0) {
            break;
        }
        if (instruction.state != InstructionState::Queued) {
            continue;
        }
        // Tested before the increment, so a first handout is not counted as requeued.
        if (instruction.pull_count > 0) {
            ++answer.requeued_instruction_count;
        }
        instruction.state = InstructionState::Pulled;
        ++instruction.pull_count;
        --queued_count_;
        // Copied after the updates, so the caller sees state Pulled and a pull count that includes
        // this handout.
        answer.instructions.push_back(instruction);
    }
    Changed(lock);
    return answer;
}

int32_t ReferenceShow::RequeueUnacknowledged() {
    std::unique_lock<std::mutex> lock(mutex_);
    int32_t count = 0;
    for (ShowInstruction& instruction : instructions_) {
        // Covers instructions handed out with no answer and those last answered
        // "pending_geometry", which also stay in Pulled.
        if (instruction.state == InstructionState::Pulled) {
            instruction.state = InstructionState::Queued;
            ++queued_count_;
            ++count;
        }
    }
    if (count > 0) queued_changed_.notify_all();
    Changed(lock);
    return count;
}

AckAnswer ReferenceShow::Acknowledge(const std::vector<AckEntry>& entries) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++counters_.acks;
    AckAnswer answer;
    for (const AckEntry& entry : entries) {
        answer.outcomes.push_back(AcknowledgeOne(entry, answer));
    }
    // Waiters are woken once for the whole batch; they check the count themselves, so a wake-up
    // that finds nothing queued is harmless.
    const bool requeued = std::any_of(answer.outcomes.begin(), answer.outcomes.end(),
                                      [](const AckOutcome& outcome) { return outcome.note == "requeued"; });
    if (requeued) {
        queued_changed_.notify_all();
    }
    Changed(lock);
    return answer;
}

AckOutcome ReferenceShow::AcknowledgeOne(const AckEntry& entry, AckAnswer& answer) {
    AckOutcome outcome{entry.instruction_id, entry.status, ""};
    const auto index = instruction_index_.find(entry.instruction_id);
    if (index == instruction_index_.end()) {
        outcome.note = "unknown instruction";
        return outcome;
    }
    ShowInstruction& instruction = instructions_[index->second];
    // A finished instruction is never handed out again, so anything said
    // about it later is a repeated delivery; so is an acknowledgement id
    // already taken in.
    const std::vector<std::string>& seen = instruction.acknowledgement_ids;
    if (instruction.state == InstructionState::Acknowledged ||
        std::find(seen.begin(), seen.end(), entry.acknowledgement_id) != seen.end()) {
        outcome.note = "duplicate";
        return outcome;
    }
    if (instruction.state == InstructionState::Withdrawn) {
        outcome.note = "withdrawn";
        return outcome;
    }
    // Unknown, duplicate and withdrawn entries have returned by now, so ack_count covers only
    // those taken in.
    ++answer.ack_count;
    // An acknowledgement can arrive after RequeueUnacknowledged put its instruction back in the
    // queue. It leaves the count here, and "deferred" adds it again below, for a net change of
    // zero.
    if (instruction.state == InstructionState::Queued) {
        --queued_count_;
    }
    instruction.acknowledgement_ids.push_back(entry.acknowledgement_id);
    instruction.status = entry.status;
    instruction.message = entry.message;
    instruction.field_acks = entry.fields;
    // Unlike the fields above, the created UUID survives a later acknowledgement that does not
    // name one.
    if (!entry.created_vectorworks_uid.empty()) {
        instruction.created_vectorworks_uid = entry.created_vectorworks_uid;
    }

    if (!IsFinalStatus(entry.status)) {
        if (entry.status == "deferred") {
            // Not applied: hand it out again.
            instruction.state = InstructionState::Queued;
            ++queued_count_;
            outcome.note = "requeued";
        } else {
            // "pending_geometry" keeps the instruction out of Pull while the drawing finishes. A
            // further acknowledgement with a new id can still settle it.
            instruction.state = InstructionState::Pulled;
        }
        return outcome;
    }
    instruction.state = InstructionState::Acknowledged;
    // A partial result counts as an error, although its applied fields are still counted and
    // stored below.
    if (entry.status == "error" || entry.status == "partial") {
        ++answer.error_count;
    } else if (entry.status == "object_missing") {
        ++answer.object_missing_count;
    }
    for (const FieldAck& field : entry.fields) {
        if (IsAppliedFieldStatus(field.status)) {
            ++answer.advanced_field_count;
        }
    }

    auto found = fixtures_.find(instruction.fixture_id);
    // The fixture the instruction was queued for may have left the show and
    // come back since (the drawing reported its device gone, then there
    // again): the acknowledgement speaks of the device by its UUID.
    if (found == fixtures_.end() && !instruction.vectorworks_uid.empty()) {
        if (const auto by_uid = by_uid_.find(instruction.vectorworks_uid); by_uid != by_uid_.end())
            found = fixtures_.find(by_uid->second);
    }
    if (found == fixtures_.end()) {
        return outcome;
    }
    ShowFixture& fixture = found->second;
    if (instruction.operation == "delete_object") {
        // With any other final status, such as "error", the fixture stays in the show.
        if (entry.status == "applied" || entry.status == "object_missing") {
            RemoveFixture(fixture.fixture_id);
        }
        return outcome;
    }
    if (instruction.operation == "create_object" && !entry.created_vectorworks_uid.empty()) {
        const auto uid_owner = by_uid_.find(entry.created_vectorworks_uid);
        // A UUID that already belongs to another fixture is left with it. Otherwise it replaces
        // the placeholder, even after an error, so that the next Observe finds this fixture by
        // UUID and confirms it through pending_creation.
        if (uid_owner == by_uid_.end() || uid_owner->second == fixture.fixture_id) {
            UnindexFixture(fixture);
            fixture.vectorworks_uid = entry.created_vectorworks_uid;
            // An error leaves the fixture as it was: one the drawing has
            // reported since stays in the drawing.
            if (entry.status == "applied" || entry.status == "already_current") fixture.pending_creation = false;
            IndexFixture(fixture);
        }
    }
    ApplyAcknowledgedFields(fixture, entry.fields);
    return outcome;
}

void ReferenceShow::ApplyAcknowledgedFields(ShowFixture& fixture, const std::vector<FieldAck>& fields) {
    for (const FieldAck& field : fields) {
        if (!field.vw_field.empty() && IsAppliedFieldStatus(field.status)) {
            // The value read back from the drawing wins over the requested one. If "5" was asked
            // for and "5.0" observed, "5.0" is stored, and an observation reporting "5.0" shows no
            // change in that field.
            fixture.fields[field.vw_field] = field.observed_value.value_or(field.value);
        }
    }
}

void ReferenceShow::CountRejected() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++counters_.rejected;
    Changed(lock);
}

// ---- fixtures ----

const ShowFixture* ReferenceShow::FindLocked(const std::string& fixture) const {
    // The UUID is tried first, then the number, then the identity, so a text that fits several
    // resolves in that order. The pointer returned is valid only while the lock is held.
    if (const auto by_uid = by_uid_.find(fixture); by_uid != by_uid_.end()) {
        return &fixtures_.at(by_uid->second);
    }
    if (const std::optional<int32_t> number = ParseFixtureNumber(fixture)) {
        if (const auto found = fixtures_.find(*number); found != fixtures_.end()) {
            return &found->second;
        }
    }
    if (const auto by_identity = by_identity_.find(fixture); by_identity != by_identity_.end()) {
        return &fixtures_.at(by_identity->second);
    }
    return nullptr;
}

std::string ReferenceShow::NewIdentity() {
    // Identities learned from the drawing may already use this pattern, so taken numbers are
    // skipped. The width is a minimum: 7 gives "rb-ref-0007", 12345 gives "rb-ref-12345".
    while (true) {
        char text[32];
        std::snprintf(text, sizeof(text), "rb-ref-%04d", next_identity_++);
        if (!by_identity_.contains(text)) {
            return text;
        }
    }
}

void ReferenceShow::IndexFixture(const ShowFixture& fixture) {
    by_uid_[fixture.vectorworks_uid] = fixture.fixture_id;
    // An empty identity is not indexed; fixtures without one would otherwise overwrite each other
    // under the same key.
    if (!fixture.rigbinder_fixture_id.empty()) {
        by_identity_[fixture.rigbinder_fixture_id] = fixture.fixture_id;
    }
}

void ReferenceShow::UnindexFixture(const ShowFixture& fixture) {
    // Erased only if the entry still points at this fixture, so a key that another fixture has
    // taken over stays. Call this before changing either key.
    if (const auto found = by_uid_.find(fixture.vectorworks_uid);
        found != by_uid_.end() && found->second == fixture.fixture_id) {
        by_uid_.erase(found);
    }
    if (const auto found = by_identity_.find(fixture.rigbinder_fixture_id);
        found != by_identity_.end() && found->second == fixture.fixture_id) {
        by_identity_.erase(found);
    }
}

// The number is taken by value because a caller may pass the fixture's own field, which the erase
// below destroys before WithdrawCreation needs it.
void ReferenceShow::RemoveFixture(int32_t fixture_id) {
    const auto found = fixtures_.find(fixture_id);
    if (found != fixtures_.end()) {
        UnindexFixture(found->second);
        fixtures_.erase(found);
    }
    WithdrawCreation(fixture_id);
}

// Only a fixture the drawing reported leaves the show, so its creation was
// carried out even when no acknowledgement said so.
void ReferenceShow::WithdrawCreation(int32_t fixture_id) {
    const auto creation = creation_of_fixture_.find(fixture_id);
    if (creation == creation_of_fixture_.end()) return;
    // Refers to the element in instructions_, not to the map entry, so it stays valid after the
    // erase.
    ShowInstruction& instruction = instructions_[creation->second];
    creation_of_fixture_.erase(creation);
    // An acknowledged creation keeps its state; one still queued must leave the count before it is
    // withdrawn, or waiters would be told of work that Pull cannot find.
    if (instruction.state == InstructionState::Acknowledged) return;
    if (instruction.state == InstructionState::Queued) --queued_count_;
    instruction.state = InstructionState::Withdrawn;
}

// ---- views ----

std::vector<ShowFixture> ReferenceShow::Fixtures() const {
    // The views return copies made under the lock, so a caller can keep them while other threads
    // change the show.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ShowFixture> fixtures;
    fixtures.reserve(fixtures_.size());
    for (const auto& [id, fixture] : fixtures_) {
        fixtures.push_back(fixture);
    }
    return fixtures;
}

std::vector<ShowInstruction> ReferenceShow::Instructions() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return instructions_;
}

std::optional<ShowFixture> ReferenceShow::FindFixture(const std::string& fixture) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const ShowFixture* found = FindLocked(fixture);
    return found != nullptr ? std::optional<ShowFixture>(*found) : std::nullopt;
}

ShowCounters ReferenceShow::Counters() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

bool ReferenceShow::AllInstructionsAcknowledged() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // True when nothing was ever queued. An instruction last answered "pending_geometry" or
    // "deferred" still counts as open.
    return std::all_of(instructions_.begin(), instructions_.end(), [](const ShowInstruction& instruction) {
        return instruction.state == InstructionState::Acknowledged ||
               instruction.state == InstructionState::Withdrawn;
    });
}

void ReferenceShow::SetChangeListener(std::function<void()> listener) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A change that copied the previous listener just before this may still call it after this
    // returns, so whatever that one captured has to live long enough.
    listener_ = std::move(listener);
}

void ReferenceShow::Shutdown() {
    {
        // Set under the lock so that a waiter cannot test the flag, miss the notification and then
        // sleep on. This does not go through Changed, so the revision stays and the listener is
        // not called.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_changed_.notify_all();
}

}  // namespace RGSync::Reference
