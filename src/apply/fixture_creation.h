#pragma once

// Creation and repair of one Lighting Device with verification: find or
// create the object the instruction means, stamp its identity, give it its
// symbol, fields and geometry on a design layer, and report success only once
// the drawing shows all of it. A first pass that changes anything ends as
// "pending_geometry"; the controller re-sends the instruction with
// creation_recheck until it verifies.

#include "apply/apply_session.h"
#include "host/apply_result.h"
#include "host/fixture_payload.h"

namespace RGSync {

inline constexpr const char* kLinkedObjectNotFoundMessage =
    "The linked object was not found. Refresh the Vectorworks observation and review its identity before "
    "authorizing recreation.";
inline constexpr const char* kNotOnDesignLayerMessage =
    "The existing fixture is not on a design layer. Its location was preserved.";
inline constexpr const char* kCreationFailedMessage = "Vectorworks could not create the Lighting Device.";
inline constexpr const char* kCreationIdentityFailedMessage =
    "The object's Rigbinder identity could not be stored. Inspect or repair the retained object before retrying.";
inline constexpr const char* kNoObjectUuidMessage =
    "Vectorworks did not return an object UUID. Its portable identity was retained for recovery.";
inline constexpr const char* kChangesPendingMessage = "Waiting for Vectorworks to finish creating the fixture.";
inline constexpr const char* kGeometryPendingMessage =
    "Waiting for Vectorworks to generate the retained object's symbol geometry.";
inline constexpr const char* kIdentityNotRetainedMessage = "The Lighting Device did not retain its Rigbinder identity.";
inline constexpr const char* kSymbolOrLayerNotRetainedMessage =
    "The Lighting Device did not retain its symbol or design layer.";
inline constexpr const char* kCreationReadbackFailedMessage =
    "The Lighting Device exists, but some requested fields failed readback verification. Retry repairs this same "
    "object.";
inline constexpr const char* kCreationVerifiedMessage =
    "Lighting Device identity, symbol, design layer, geometry and fields verified.";
inline constexpr const char* kSupersededFieldMessage =
    "A later change replaced this value after it was written.";
inline constexpr const char* kHiddenSuffix = " Its layer or class is hidden.";
inline constexpr const char* kCreationUnexpectedMessage =
    "Vectorworks could not verify fixture creation. Inspect the retained object before retrying.";

// Carries out one "create_object" or "repair_object" instruction whose
// vectorworks_uid is not empty. Appends exactly one InstructionApplyResult to
// `result`. Every failure becomes an "error" result.
void ApplyVerifiedFixtureCreation(ApplySession& session, const FixturePayload& payload, ApplyResult& result);

}  // namespace RGSync
