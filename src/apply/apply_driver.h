#pragma once

// Carries out the apply instructions that the sync service authorised on the
// open drawing: field updates with identity stamping, deletions, and (through
// the creation path) creation and repair. Every write is compared first and
// read back after; every instruction gets exactly one result.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "apply/symbol_memory.h"
#include "host/apply_result.h"
#include "host/fixture_payload.h"
#include "host/ivw_host.h"
#include "sdk/host.h"

namespace RGSync {

// A monotonic clock in nanoseconds.
using MonotonicNanosClock = std::function<int64_t()>;
int64_t SteadyClockNanos();

// A call processes instructions for at most this long (after the first one);
// the rest of the batch is returned as "deferred".
inline constexpr int64_t kApplyBudgetNanos = 40'000'000;

inline constexpr const char* kDeferredMessage = "Yielding to Vectorworks before applying this instruction.";
inline constexpr const char* kMissingUidMessage = "Missing Vectorworks object UID.";
inline constexpr const char* kObjectMissingMessage = "Vectorworks object was not found.";
inline constexpr const char* kObjectDeletedMessage = "Vectorworks object was deleted.";
inline constexpr const char* kNoFieldsSuppliedMessage = "No Vectorworks fields were supplied.";
inline constexpr const char* kIdentityStoreFailedMessage =
    "The Rigbinder fixture identity could not be stored in Vectorworks.";
inline constexpr const char* kIdentityStoredMessage = "Rigbinder fixture identity stored.";
inline constexpr const char* kPartialMessage = "Some Vectorworks fields were not found or could not be set.";
inline constexpr const char* kNoFieldsChangedMessage = "No Vectorworks fields changed.";
inline constexpr const char* kFieldExceptionMessage = "Vectorworks raised an exception while applying fields.";
inline constexpr const char* kInstructionExceptionMessage =
    "Vectorworks raised an exception while applying this instruction. Previously verified results are retained.";

struct ApplyEnvironment {
    // The host to apply to; null: the current host (VWSdk::RequireHost).
    VWSdk::IHost* host = nullptr;
    // The symbol memory of the document; none: nothing is remembered or
    // recalled.
    std::optional<SymbolMemory> symbol_memory;
    // Null: the steady clock.
    MonotonicNanosClock clock;
};

// Main thread only. Never throws for a failure inside one instruction; an
// error while building the UUID index propagates. An empty payload list
// returns a zero result without touching the host.
ApplyResult ApplyVectorworksFixtures(const std::vector<FixturePayload>& payloads, const ApplyEnvironment& environment);

// The host adapter's form: the current host, the steady clock, and the
// symbol memory (if any).
ApplyResult ApplyVectorworksFixtures(const std::vector<FixturePayload>& payloads,
                                     std::optional<SymbolMemory> symbol_memory);

}  // namespace RGSync
