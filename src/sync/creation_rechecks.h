#pragma once

// The re-check batch of a parked apply: the creations and repairs that wait
// for the host to generate their geometry, sent again with creation_recheck
// and with what their first pass left for the check to know.

#include <string>
#include <unordered_map>
#include <vector>

#include "host/apply_result.h"
#include "host/fixture_payload.h"

namespace RGSync {

// Instruction id -> Vectorworks fields of its object that a later
// instruction of the same batch wrote.
using WrittenLaterInBatch = std::unordered_map<std::string, std::vector<std::string>>;

// Instruction id -> Vectorworks fields its first pass read back holding the
// requested value right after writing them.
using HeldWhenWritten = std::unordered_map<std::string, std::vector<std::string>>;

// For every instruction that waits for geometry: the fields of the object it
// changed (its created_vectorworks_uid) that a later instruction of the batch
// wrote and the host held (field entries "applied"; a "not_retained" write
// left the old value and explains nothing). Linear in the batch's field
// entries.
WrittenLaterInBatch FieldsWrittenLaterInBatch(const ApplyResult& first_pass);

// For every instruction that waits for geometry: its fields marked
// held_when_written.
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
// host did not keep.
std::vector<FixturePayload> BuildCreationRechecks(const std::vector<FixturePayload>& batch,
                                                  const ApplyResult& parked,
                                                  const WrittenLaterInBatch& written_later,
                                                  const HeldWhenWritten* held_after_edit = nullptr);

}  // namespace RGSync
