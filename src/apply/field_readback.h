#pragma once

// Read-back verification: after the object has been regenerated, every field
// reported "applied" or "already_current" is read again and compared with the
// requested value, so that a write the host accepted but did not keep is
// reported as "not_retained" instead of as success.

#include <string>
#include <vector>

#include "host/apply_result.h"
#include "host/fixture_payload.h"
#include "sdk/host.h"

namespace RGSync {

inline constexpr const char* kReadbackUnavailableMessage =
    "The requested Vectorworks field value was unavailable for verification.";
inline constexpr const char* kReadbackNoValueMessage = "Vectorworks did not return the field value after the update.";
inline constexpr const char* kReadbackNotRetainedMessage =
    "Vectorworks did not retain the requested field value after normalization.";
inline constexpr const char* kReadbackFailedMessage = "Vectorworks could not verify the field value after the update.";

// Updates the results, the failed field names and, when given, the
// all_current flag in place. Fields carried by the geometry step are left to
// it. A read or a field listing the host refuses once is asked again; a read
// refused twice yields no value, a listing refused twice ends the pass. Never
// throws.
void VerifyFieldReadback(VWSdk::IHost& host, VWSdk::ObjectHandle object, const FixturePayload& payload,
                         std::vector<FieldApplyResult>& results, std::vector<std::string>& failed_fields,
                         bool* all_current);

}  // namespace RGSync
