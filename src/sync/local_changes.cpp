/*
 * Compares the devices read from the drawing with the stored state table to tell which ones were
 * edited, added or removed. Hashes have to be assigned before FindLocallyChangedUids runs, as they
 * are part of that comparison. The presence checks share a set of string views, so a lookup copies
 * no UID.
 */
#include "sync/local_changes.h"

#include <string_view>

#include "state/fixture_states.h"

namespace RGSync {

void AssignFieldHashes(std::vector<FixturePayload>& payloads) {
    for (auto& payload : payloads) payload.field_hash = ComputeFieldHash(payload);
}

std::vector<std::string> CollectPresentUids(const std::vector<FixturePayload>& payloads) {
    std::vector<std::string> uids;
    uids.reserve(payloads.size());
    for (const auto& payload : payloads) {
        if (!payload.vectorworks_uid.empty()) uids.push_back(payload.vectorworks_uid);
    }
    return uids;
}

namespace {

// The views point into present_uids, which must stay alive and unmodified while the set is used.
// Duplicate UIDs collapse into one entry.
std::unordered_set<std::string_view> PresentSet(const std::vector<std::string>& present_uids) {
    std::unordered_set<std::string_view> present;
    present.reserve(present_uids.size());
    for (const auto& uid : present_uids) present.insert(uid);
    return present;
}

bool AnyMissingFrom(const std::unordered_set<std::string_view>& present, const FixtureStateTable& states) {
    for (const auto& [uid, state] : states) {
        if (!uid.empty() && !present.contains(uid)) return true;
    }
    return false;
}

}  // namespace

bool PresentSetChanged(const std::vector<std::string>& present_uids, const FixtureStateTable& states) {
    const std::unordered_set<std::string_view> present = PresentSet(present_uids);
    // Equal sizes alone prove nothing: present A, B against stored A, C is 2 and 2, and only the
    // search for C shows the change. A new device with none gone shows in the sizes.
    return present.size() != states.size() || AnyMissingFrom(present, states);
}

bool AnyStoredDeviceMissing(const std::vector<std::string>& present_uids, const FixtureStateTable& states) {
    return AnyMissingFrom(PresentSet(present_uids), states);
}

UidSet FindLocallyChangedUids(const std::vector<FixturePayload>& payloads, const FixtureStateTable& states,
                              bool no_baseline) {
    UidSet changed;
    for (const auto& payload : payloads) {
        if (payload.vectorworks_uid.empty()) continue;
        const auto stored = states.find(payload.vectorworks_uid);
        if (stored == states.end()) {
            // With no baseline every device would look new, so unknown ones are reported only once
            // there is something to compare with.
            if (!no_baseline) changed.insert(payload.vectorworks_uid);
            continue;
        }
        if (!FixtureStateMatches(payload, stored->second)) changed.insert(payload.vectorworks_uid);
    }
    return changed;
}

void AddDevicesReportedAnew(const std::vector<std::string>& reported_anew, const std::vector<std::string>& present_uids,
                            UidSet& changed) {
    if (reported_anew.empty()) return;
    const std::unordered_set<std::string_view> present = PresentSet(present_uids);
    for (const std::string& uid : reported_anew) {
        // A device no longer in the drawing has no payload to send as changed.
        if (present.contains(uid)) changed.insert(uid);
    }
}

}  // namespace RGSync
