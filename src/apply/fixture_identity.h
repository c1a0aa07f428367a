#pragma once

// The desktop app's portable identity of a fixture, kept on the Lighting
// Device itself in a record "__Rigbinder Fixture Identity" with the text field
// "Fixture Sync ID": stamping it with read-back, and resolving which object a
// creation or repair instruction means. Reading it is in fields/device_reads.h.

#include <string>

#include "fields/device_reads.h"
#include "host/fixture_payload.h"
#include "sdk/host.h"

namespace RGSync {

enum class IdentityStoreOutcome {
    Nothing,         // no object, or no identity to store
    Stored,          // written and read back equal
    AlreadyCurrent,  // the object already carried exactly this identity
    Failed,          // the write raised, or the value did not read back equal
};

// Stamps `identity` on the object, creating the record format (first time in
// a drawing) and attaching the record as needed. The identity is compared as
// supplied, untrimmed. Never throws: a read or write the host refuses twice
// gives Failed.
IdentityStoreOutcome StoreFixtureIdentity(VWSdk::IHost& host, VWSdk::ObjectHandle object,
                                          const std::string& identity);

inline constexpr const char* kIdentityRequiredMessage =
    "Creation requires a portable Rigbinder fixture identity. Upgrade Rigbinder and retry.";
inline constexpr const char* kDuplicateIdentityMessage =
    "Several Lighting Devices carry this Rigbinder identity. Resolve the duplicate objects before retrying.";
inline constexpr const char* kIdentityUidMismatchMessage =
    "The stored object UID and Rigbinder identity point to different objects. Review the drawing before "
    "retrying.";
inline constexpr const char* kTargetOfOtherFixtureMessage =
    "The target object belongs to another Rigbinder fixture.";

// The Lighting Device that a creation or repair instruction means: the one
// carrying its rigbinder_fixture_id, else the one with its vectorworks_uid
// when that carries no other identity; kNoObject when there is neither.
// Raises ApplyFailure for a missing identity, duplicate identities, an
// identity and a UID that point to different objects, and a UID match that
// belongs to another fixture; raises HostRefusal when the host refuses an
// identity or a UUID twice (read as none, it would make the instruction copy
// the fixture's device or restamp another fixture's).
VWSdk::ObjectHandle ResolveIdentityTarget(VWSdk::IHost& host, const FixturePayload& payload);

}  // namespace RGSync
