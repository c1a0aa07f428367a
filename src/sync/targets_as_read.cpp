/*
 * Decides, for each instruction of a pulled batch, whether the device it targets is still as the
 * run's reading found it, and applies only those instructions. ReadTargetsOfBatch condenses the
 * reading to the devices the batch could touch, indexed by UUID and by fixture identity.
 * TargetAtReading later looks up one instruction's target there, and JudgeTarget compares it with
 * a second reading taken by the caller. ApplyWhereUnchanged ties these together and merges applied
 * and deferred results back into batch order.
 */
#include "sync/targets_as_read.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "sync/apply_outcomes.h"

namespace RGSync {
namespace {

using Found = TargetReading::Found;

TargetReading FoundAs(Found found) {
    TargetReading target;
    target.found = found;
    return target;
}

TargetReading ReadingOf(const FixturePayload& device) {
    TargetReading target;
    if (device.read_from_object == 0) return target;
    target.found = Found::Present;
    target.object = device.read_from_object;
    target.identity = device.rigbinder_fixture_id;
    target.field_hash = device.field_hash;
    return target;
}

// All three must agree: an equal field hash on another object, or the same object with another
// identity, counts as a changed device.
bool SameDevice(const TargetReading& a, const TargetReading& b) {
    return a.object == b.object && a.identity == b.identity && a.field_hash == b.field_hash;
}

}  // namespace

ReadingOfTargets ReadTargetsOfBatch(const std::vector<FixturePayload>& reading,
                                    const std::vector<FixturePayload>& batch) {
    // Both sets hold views into the batch's strings, so the batch must stay unmodified while they
    // are in use.
    std::unordered_set<std::string_view> uuids;
    std::unordered_set<std::string_view> identities;
    for (const FixturePayload& payload : batch) {
        if (!payload.vectorworks_uid.empty()) uuids.insert(payload.vectorworks_uid);
        if (TargetFoundByIdentity(payload) && !payload.rigbinder_fixture_id.empty())
            identities.insert(payload.rigbinder_fixture_id);
    }
    ReadingOfTargets targets;
    for (const FixturePayload& device : reading) {
        if (device.vectorworks_uid.empty()) continue;
        const bool carries = !device.rigbinder_fixture_id.empty() && identities.contains(device.rigbinder_fixture_id);
        if (carries) {
            const auto [entry, first] =
                targets.uuid_of_identity.try_emplace(device.rigbinder_fixture_id, device.vectorworks_uid);
            // An identity met again has its UUID blanked but its entry kept, so a third carrier
            // cannot claim it either. With devices A and B both carrying F, the entry goes from
            // "A" to empty, and TargetAtReading then answers Unknown instead of picking one.
            if (!first) entry->second.clear();
        }
        // Carriers are kept even when no payload names their UUID, because TargetAtReading goes
        // from identity to UUID to this map.
        if (carries || uuids.contains(device.vectorworks_uid))
            targets.by_uuid.insert_or_assign(device.vectorworks_uid, ReadingOf(device));
    }
    return targets;
}

TargetReading TargetAtReading(const ReadingOfTargets& reading, const FixturePayload& payload) {
    const auto device_of = [&](const std::string& uuid) -> const TargetReading* {
        if (uuid.empty()) return nullptr;
        const auto found = reading.by_uuid.find(uuid);
        return found == reading.by_uuid.end() ? nullptr : &found->second;
    };
    const TargetReading* of_uuid = device_of(payload.vectorworks_uid);
    // A target not found by identity is settled by its UUID alone; the fixture identity is not
    // compared.
    if (!TargetFoundByIdentity(payload)) return of_uuid != nullptr ? *of_uuid : FoundAs(Found::Absent);

    const std::string& identity = payload.rigbinder_fixture_id;
    if (identity.empty()) return FoundAs(Found::Unknown);
    if (const auto carrier = reading.uuid_of_identity.find(identity); carrier != reading.uuid_of_identity.end()) {
        const TargetReading* of_identity = device_of(carrier->second);
        // Several devices carry the identity, or the UUID names another one.
        if (of_identity == nullptr || (of_uuid != nullptr && carrier->second != payload.vectorworks_uid))
            return FoundAs(Found::Unknown);
        return *of_identity;
    }
    if (of_uuid == nullptr) return FoundAs(Found::Absent);
    // The device of the UUID belongs to another fixture.
    if (!of_uuid->identity.empty() && of_uuid->identity != identity) return FoundAs(Found::Unknown);
    // Here no device read carries the identity, and the one at the UUID does not belong to another
    // fixture, so it is the target.
    return *of_uuid;
}

TargetVerdict JudgeTarget(const FixturePayload& payload, const TargetReading& at_reading, const TargetReading& now) {
    if (at_reading.found == Found::Unknown || now.found == Found::Unknown) return TargetVerdict::Defer;
    // Absent both times suits an instruction that finds its target by identity, but one that names
    // a UUID has nothing to act on. A device that appeared or vanished between the readings falls
    // through to Defer.
    if (at_reading.found == Found::Absent && now.found == Found::Absent)
        return TargetFoundByIdentity(payload) ? TargetVerdict::Apply : TargetVerdict::Defer;
    if (at_reading.found == Found::Present && now.found == Found::Present && SameDevice(at_reading, now))
        return TargetVerdict::Apply;
    return TargetVerdict::Defer;
}

// The entries of `now` must be in batch order; instructions beyond its end are deferred.
ApplyResult ApplyWhereUnchanged(const std::vector<FixturePayload>& batch, const ReadingOfTargets& reading,
                                const std::vector<TargetReading>& now,
                                const std::function<ApplyResult(const std::vector<FixturePayload>&)>& apply) {
    std::vector<char> applies(batch.size(), 0);
    std::vector<FixturePayload> unchanged;
    // Until a creation, repair or deletion of the batch has changed which
    // devices there are, a creation's or repair's target read in `now` is
    // the one its apply would find: the apply takes it from there.
    bool structure_unchanged = true;
    for (size_t i = 0; i < batch.size() && i < now.size(); ++i) {
        if (JudgeTarget(batch[i], TargetAtReading(reading, batch[i]), now[i]) != TargetVerdict::Apply) continue;
        applies[i] = 1;
        FixturePayload& payload = unchanged.emplace_back(batch[i]);
        const bool by_identity = TargetFoundByIdentity(payload);
        if (by_identity && structure_unchanged) payload.target_resolved_before_apply = now[i].object;
        // For a repair, a deletion and another repair that all apply, the first gets its object
        // from `now`, while the second repair is left for the apply to resolve.
        if (by_identity || payload.operation == "delete_object") structure_unchanged = false;
    }
    ApplyResult deferred = DeferForDocumentChange(batch);
    // With nothing to apply, the callback is not called at all.
    if (unchanged.empty()) return deferred;

    ApplyResult outcome = apply(unchanged);
    // Only the result list is taken out for reordering; whatever else the apply reported stays in
    // the outcome.
    std::vector<InstructionApplyResult> applied = std::exchange(outcome.instruction_results, {});
    outcome.instruction_results.reserve(batch.size());
    size_t next = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        // The apply gives one result per payload, in order; one it did not
        // give leaves the instruction deferred.
        if (applies[i] != 0 && next < applied.size()) {
            // For three instructions of which the second was deferred, the results are applied[0],
            // deferred[1], applied[1]: `next` advances only on applied ones.
            outcome.instruction_results.push_back(std::move(applied[next++]));
        } else {
            outcome.instruction_results.push_back(std::move(deferred.instruction_results[i]));
        }
    }
    return outcome;
}

}  // namespace RGSync
