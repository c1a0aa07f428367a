#pragma once

// A parked apply: a processed run whose creations and repairs wait for the
// host to generate their geometry. It owns what it waits for, the re-check
// batch that is sent again with creation_recheck and what the first pass
// left for the check to know, how the re-check's answers are judged, and
// the outcome to acknowledge should it never complete.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/apply_result.h"
#include "host/fixture_payload.h"
#include "sync/sync_run.h"

namespace RGSync {

inline constexpr std::string_view kRetainedFixtureTimeoutMessage =
    "Vectorworks did not finish generating this retained fixture within 30 seconds.";
inline constexpr std::string_view kRetainedFixtureInterruptedMessage =
    "Vectorworks had not finished generating this retained fixture when sync was interrupted.";

// Instruction id -> Vectorworks fields of its object that a later
// instruction of the same batch wrote.
using WrittenLaterInBatch = std::unordered_map<std::string, std::vector<std::string>>;

// Instruction id -> Vectorworks fields its first pass read back holding the
// requested value right after writing them.
using HeldWhenWritten = std::unordered_map<std::string, std::vector<std::string>>;

// For every instruction that waits for geometry: the fields of the object it
// changed (its created_vectorworks_uid) that a later instruction of the batch
// wrote and the host held (field entries "applied"; a "not_retained" write
// left the old value and explains nothing; an answer from a kept outcome
// wrote nothing in this batch). A field the first pass wrote and the host
// did not hold right after is left out: no later write excuses it. Taken
// from the first pass, results in batch order, and kept for every re-check.
// Linear in the batch's field entries.
WrittenLaterInBatch FieldsWrittenLaterInBatch(const ApplyResult& first_pass);

// For every instruction that waits for geometry: the fields its first pass
// found held right after writing them (its controller notes).
HeldWhenWritten FieldsHeldWhenWritten(const ApplyResult& first_pass);

// One payload per parked entry still "pending_geometry" that has a payload in
// the batch (the first with its instruction_id): a copy with creation_recheck
// set, vectorworks_uid the created UID, the fields the first pass found
// missing, and the fields something may have written since the first pass:
// those a later instruction of the batch wrote, and, when the drawing
// reported an edit since (`held_after_edit` given), those the first pass
// found held right after writing them. A field the host did not hold even
// right after the first pass wrote it is never excused, by a later write of
// the batch or by an edit (the notification does not say which device or
// field the user changed): that would acknowledge as applied a value the
// host did not keep. Both maps, taken from the first pass, leave such a
// field out, so that it stays unexcused on every re-check, however the
// parked entry was answered since.
std::vector<FixturePayload> BuildCreationRechecks(const std::vector<FixturePayload>& batch,
                                                  const ApplyResult& parked,
                                                  const WrittenLaterInBatch& written_later,
                                                  const HeldWhenWritten* held_after_edit = nullptr);

// True when some instruction still waits for the host to generate a
// retained fixture.
bool HasPendingGeometry(const ApplyResult& apply);

// The outcome to acknowledge should a parked apply never complete (sync
// stopped, settings or document changed): the apply as it stands, with every
// instruction still waiting for geometry reported as an error.
ApplyResult InterruptedApplyOutcome(const ApplyResult& parked);

// What to store as a run's acknowledgement now: the apply itself once
// nothing waits, the interrupted outcome while something does.
ApplyResult OutcomeToAcknowledge(const ApplyResult& apply);

// A run's apply whose retained fixtures the host has not finished
// generating; re-checked on idle ticks until every one is done or the
// deadline passes.
class ParkedApply {
public:
    using Clock = std::chrono::steady_clock;

    // The apply parked at `now` when some instruction waits for geometry;
    // `drawing_edits` is the count of drawing edits reported so far.
    static std::optional<ParkedApply> Park(const SyncRunResult& result, const ApplyResult& apply,
                                           Clock::time_point now, uint64_t drawing_edits);

    const SyncRunResult& Result() const { return result_; }
    const ApplyResult& Apply() const { return apply_; }

    // Whether a re-check is due at `now`; when it is, the next one is due a
    // poll step later.
    bool TakePoll(Clock::time_point now);
    // The re-check batch, given the count of drawing edits reported by now:
    // an edit since the first pass may explain a field it found held.
    std::vector<FixturePayload> Rechecks(uint64_t drawing_edits) const;
    // Takes the re-check's answers (an answer "deferred" leaves the entry
    // waiting); past the deadline, an entry still waiting becomes an error.
    void Judge(const ApplyResult& rechecked, Clock::time_point now);
    bool Complete() const { return !HasPendingGeometry(apply_); }
    // The run and its completed apply, for processing.
    std::pair<SyncRunResult, ApplyResult> TakeCompleted() &&;

private:
    ParkedApply(SyncRunResult result, ApplyResult apply, Clock::time_point now, uint64_t drawing_edits);

    SyncRunResult result_;
    ApplyResult apply_;
    Clock::time_point deadline_;
    Clock::time_point next_poll_;
    // Per waiting instruction, the fields of its object that a later
    // instruction of the batch wrote and the host held, those the host never
    // held after the first pass wrote them left out: they explain a value
    // its re-check finds changed (see BuildCreationRechecks). Taken from the
    // first pass once: a re-check's answer no longer tells what that pass
    // found.
    WrittenLaterInBatch written_later_;
    // Per waiting instruction, the fields its first pass read back holding
    // the requested value right after writing them; and the count of
    // drawing edits reported when that pass ran. A re-check after a later
    // edit finds such a field changed by that edit, not lost by the host.
    HeldWhenWritten held_when_written_;
    uint64_t drawing_edits_at_apply_ = 0;
};

}  // namespace RGSync
