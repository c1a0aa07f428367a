#pragma once

// Whether an instruction pulled by a run during which the user edited the
// drawing may still be carried out: only when its target is as the run's
// reading found it, the reading the run reported to the show before the
// show handed the instruction out. The target then holds nothing the show
// has not seen, and the write overwrites nothing the user typed since.
//
// The reading of a run keeps, for the targets of its batch, what it found
// (ReadingOfTargets, made on the worker while the reading is at hand); the
// same targets are read through the host right before the apply, in the
// same host callback as the apply (IVWHost::ReadInstructionTargets). An
// instruction whose target either reading cannot tell is deferred, never
// carried out blind.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/apply_result.h"
#include "host/fixture_payload.h"
#include "host/target_reading.h"

namespace RGSync {

// What a reading found of the devices an apply batch names or may reuse.
struct ReadingOfTargets {
    // By UUID: the reading's devices that carry a UUID of the batch, or the
    // identity of one of its creations or repairs.
    std::unordered_map<std::string, TargetReading> by_uuid;
    // Per identity of a creation or repair of the batch that the reading
    // met: the UUID of the device carrying it; empty when several did.
    std::unordered_map<std::string, std::string> uuid_of_identity;
};

// Made from the reading's payloads (their field hashes assigned), linear in
// them. A payload without the object it was read from is Unknown.
ReadingOfTargets ReadTargetsOfBatch(const std::vector<FixturePayload>& reading,
                                    const std::vector<FixturePayload>& batch);

// What the reading found for the payload's target, resolved as the apply
// engine resolves it: the device of its UUID; for a creation or repair the
// one carrying its identity, else the one of its UUID unless that carries
// another identity. Where the apply would refuse (no identity, several
// devices with it, identity and UUID on two devices), Unknown.
TargetReading TargetAtReading(const ReadingOfTargets& reading, const FixturePayload& payload);

enum class TargetVerdict { Apply, Defer };

// Apply when the target is the same device, holding the same identity and
// fields, in both readings; a creation or repair also when neither found a
// device for it (it makes a new one). Anything else, an Unknown included,
// defers.
TargetVerdict JudgeTarget(const FixturePayload& payload, const TargetReading& at_reading, const TargetReading& now);

// Carries out through `apply` the payloads of `batch` whose verdict is Apply
// (`now`: one reading per payload, made in the same host callback as the
// apply), in their order; every other one is "deferred" as for a document
// change. A creation or repair carries the target `now` found to its apply
// while no earlier instruction of the batch creates, repairs or deletes a
// device. One result per payload, in batch order.
ApplyResult ApplyWhereUnchanged(const std::vector<FixturePayload>& batch, const ReadingOfTargets& reading,
                                const std::vector<TargetReading>& now,
                                const std::function<ApplyResult(const std::vector<FixturePayload>&)>& apply);

}  // namespace RGSync
