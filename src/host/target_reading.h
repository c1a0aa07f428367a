#pragma once

#include <cstdint>
#include <string>

#include "host/fixture_payload.h"

namespace RGSync {

// One apply instruction's target as a reading of the drawing found it: the
// Lighting Device the instruction would change or delete (the device its
// UUID resolves to; for a creation or repair, the device its identity, else
// its UUID, resolves to), with its fields read as extraction reads them.
struct TargetReading {
    enum class Found {
        Unknown,  // the host refused a question, or the object cannot be told
        Absent,   // no such device
        Present,
    };
    Found found = Found::Unknown;
    uint64_t object = 0;     // the host's reference of the device (Present)
    std::string identity;    // its Rigbinder fixture identity (Present)
    std::string field_hash;  // ComputeFieldHash of its fields (Present)
};

// Whether the instruction's target is the device its identity resolves to
// (a creation or repair) rather than the device of its UUID.
inline bool TargetFoundByIdentity(const FixturePayload& payload) {
    return payload.operation == "create_object" || payload.operation == "repair_object";
}

}  // namespace RGSync
