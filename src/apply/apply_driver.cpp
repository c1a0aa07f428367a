/*
 * Turns a batch of payloads into results: it indexes the lighting devices the batch names, then
 * handles the payloads one by one until a time budget runs out. The outer loop owns timing and
 * exception containment, ApplyInstruction chooses the path for one payload, and UpdateFields
 * writes and verifies values on an object that was found. The index is built once before the first
 * instruction and is not refreshed, so a handle taken from it is checked again before use. All
 * instructions share one ApplySession and append to the same ApplyResult.
 */
#include "apply/apply_driver.h"

#include <chrono>
#include <unordered_set>

#include "apply/apply_session.h"
#include "apply/field_readback.h"
#include "apply/field_writes.h"
#include "apply/fixture_creation.h"
#include "apply/fixture_identity.h"
#include "apply/geometry_apply.h"
#include "apply/instruction_results.h"
#include "apply/lighting_device_index.h"
#include "drawing/reported_device.h"
#include "sdk/current_host.h"

namespace RGSync {
namespace {

// A result whose status and message apply to every requested field alike.
InstructionApplyResult ResultForEveryValue(const FixturePayload& payload, InstructionStatus status,
                                           FieldStatus field_status, const char* message) {
    InstructionApplyResult r = StartInstructionResult(payload);
    r.status = status;
    r.message = message;
    r.fields = FieldResultsForEveryValue(payload, field_status, message);
    return r;
}

// An instruction that names no field values: the identity stamp alone decides.
InstructionApplyResult IdentityOnlyResult(const FixturePayload& payload, IdentityStoreOutcome identity) {
    InstructionApplyResult r = StartInstructionResult(payload);
    // There are no values to read back here, so the outcome of the stamp maps straight to a
    // status. Nothing means that neither a value nor an identity was dealt with, hence Skipped.
    switch (identity) {
        case IdentityStoreOutcome::Nothing:
            r.status = InstructionStatus::Skipped;
            r.message = kNoFieldsSuppliedMessage;
            break;
        case IdentityStoreOutcome::Failed:
            r.status = InstructionStatus::Error;
            r.message = kIdentityStoreFailedMessage;
            break;
        case IdentityStoreOutcome::Stored:
            r.status = InstructionStatus::Applied;
            r.message = kIdentityStoredMessage;
            break;
        case IdentityStoreOutcome::AlreadyCurrent:
            r.status = InstructionStatus::AlreadyCurrent;
            break;
    }
    return r;
}

// Writes the values, resets the object, reads the values back and then applies geometry. The flags
// and failed_fields gather what every step found, and the status is chosen from them only at the
// end. For example, one field Applied and one NotSet leave changed true and one failed name, which
// gives Partial.
InstructionApplyResult UpdateFields(ApplySession& session, const FixturePayload& payload, VWSdk::ObjectHandle object,
                                    IdentityStoreOutcome identity) {
    VWSdk::IHost& host = session.Host();
    bool changed = false;
    bool all_current = true;
    std::vector<FieldApplyResult> fields;
    fields.reserve(payload.values.size());
    std::vector<std::string> failed_fields;

    // A newly stored stamp is a change in itself, so the result is not AlreadyCurrent even if
    // every field matches. A failed stamp has no entry in fields; it shows up only through
    // failed_fields and all_current.
    if (identity == IdentityStoreOutcome::Stored) {
        changed = true;
        all_current = false;
    } else if (identity == IdentityStoreOutcome::Failed) {
        all_current = false;
        failed_fields.emplace_back(kFixtureSyncIdField);
    }

    // The writer is built inside the try because its constructor reaches the host too. An
    // exception ends this instruction's field work here, before the reset, read-back and geometry
    // steps.
    try {
        FixtureFieldWriter writer(host, object, payload);
        for (const auto& [name, value] : payload.values) {
            // Values carried by geometry get no entry from this loop; ApplyFixtureGeometry and the
            // merge below deal with them.
            if (name.empty() || IsGeometryCarriedField(payload, name)) continue;
            const FieldWrite write = writer.Write(name, value);
            switch (write.outcome) {
                case WriteOutcome::Applied:
                    changed = true;
                    all_current = false;
                    break;
                case WriteOutcome::AlreadyCurrent:
                    break;
                case WriteOutcome::NotSet:
                    all_current = false;
                    failed_fields.push_back(name);
                    break;
            }
            fields.push_back(FieldResultOfWrite(name, value, write));
        }
    } catch (...) {
        InstructionApplyResult r = StartInstructionResult(payload);
        r.status = InstructionStatus::Error;
        r.message = kFieldExceptionMessage;
        // If no field was finished, every requested value is reported as Error. Otherwise the
        // results gathered so far keep their own statuses.
        r.fields = fields.empty() ? FieldResultsForEveryValue(payload, FieldStatus::Error, kFieldExceptionMessage)
                                  : std::move(fields);
        return r;
    }

    // The reset must come before the read-back, so that a value altered by regenerating the object
    // is noticed. Without a change there is nothing to regenerate.
    if (changed) host.Objects().ResetObject(object);
    // Read-back can add failed names but has no access to changed. A single write that the host
    // dropped therefore leaves changed true with one failed name, the Partial case below.
    VerifyFieldReadback(host, object, payload, fields, failed_fields, &all_current);
    const GeometryApplyResult geometry = ApplyFixtureGeometry(host, object, payload, true);
    MergeGeometryResults(payload, geometry, fields, failed_fields, changed, &all_current);

    InstructionApplyResult r = StartInstructionResult(payload);
    if (changed) {
        session.NotifyObjectChanged(object);
        if (failed_fields.empty()) {
            r.status = InstructionStatus::Applied;
        } else {
            r.status = InstructionStatus::Partial;
            r.message = kPartialMessage;
        }
        r.fields = std::move(fields);
    } else if (all_current) {
        r.status = InstructionStatus::AlreadyCurrent;
        r.fields = std::move(fields);
    } else {
        // Reached when nothing changed but something was not current. Two values that both came
        // back NotSet end here, each keeping its own field result.
        r.status = InstructionStatus::Skipped;
        r.message = kNoFieldsChangedMessage;
        r.fields = fields.empty() ? FieldResultsForEveryValue(payload, FieldStatus::Error, kNoFieldsChangedMessage)
                                  : std::move(fields);
    }
    return r;
}

// Steps that run inside the per-instruction guard. Appends the instruction's
// one result (the creation path appends its own).
void ApplyInstruction(ApplySession& session, const LightingDeviceIndex& index, const FixturePayload& payload,
                      ApplyResult& result) {
    // Tested before the operation is looked at, so creation and repair need a UID as well.
    if (payload.vectorworks_uid.empty()) {
        result.instruction_results.push_back(
            ResultForEveryValue(payload, InstructionStatus::Skipped, FieldStatus::Error, kMissingUidMessage));
        return;
    }
    // Handled ahead of the index lookup, because a fixture still to be created need not be in the
    // index. An operation that is neither one of these two nor "delete_object" falls through to
    // the field update.
    if (payload.operation == "create_object" || payload.operation == "repair_object") {
        ApplyVerifiedFixtureCreation(session, payload, result);
        return;
    }

    VWSdk::IHost& host = session.Host();
    const auto found = index.find(payload.vectorworks_uid);
    // A handle whose object an earlier instruction of the batch deleted maps
    // to no object any more.
    if (found == index.end() || host.Objects().GetObjectType(found->second) == VWSdk::ObjectTypes::kNone) {
        result.instruction_results.push_back(ResultForEveryValue(payload, InstructionStatus::ObjectMissing,
                                                                 FieldStatus::ObjectMissing, kObjectMissingMessage));
        return;
    }
    const VWSdk::ObjectHandle object = found->second;

    if (payload.operation == "delete_object") {
        host.Objects().DeleteObject(object);
        InstructionApplyResult r = StartInstructionResult(payload);
        r.status = InstructionStatus::Applied;
        r.message = kObjectDeletedMessage;
        // The deletion has already happened, so a failing search is caught here. If it escaped,
        // the batch loop would record an Error for an object that was in fact deleted.
        try {
            r.controller.device_remains = FindReportedLightingDevice(host.Objects(), payload.vectorworks_uid) != VWSdk::kNoObject;
        } catch (...) {
            // Unknown: reporting the UUID again costs one reading, missing a
            // device that remains costs the show that device.
            r.controller.device_remains = true;
        }
        result.instruction_results.push_back(std::move(r));
        return;
    }

    // Stamped before the test for values, so a payload without any still gets its identity stored.
    const IdentityStoreOutcome identity = StoreFixtureIdentity(host, object, payload.rigbinder_fixture_id);
    if (payload.values.empty()) {
        result.instruction_results.push_back(IdentityOnlyResult(payload, identity));
        return;
    }
    result.instruction_results.push_back(UpdateFields(session, payload, object, identity));
}

// Runs once after the whole batch, when the results are complete. It must not throw, or the caller
// would lose them.
void RefreshAfterBatch(VWSdk::IHost& host) noexcept {
    try {
        const VWSdk::ObjectHandle layer = host.Layers().GetActiveLayer();
        if (layer) host.Objects().RedrawObject(layer);
    } catch (...) {
        // A redraw that fails changes nothing that was applied.
    }
}

}  // namespace

// Only the difference between two readings has a meaning; the starting point of the steady clock
// is arbitrary.
int64_t SteadyClockNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ApplyResult ApplyVectorworksFixtures(const std::vector<FixturePayload>& payloads, const ApplyEnvironment& environment) {
    ApplyResult result;
    if (payloads.empty()) return result;

    VWSdk::IHost& host = environment.host != nullptr ? *environment.host : VWSdk::RequireHost();
    const MonotonicNanosClock clock = environment.clock ? environment.clock : MonotonicNanosClock(SteadyClockNanos);
    ApplySession session(host, environment.symbol_memory);

    // A UID named by several payloads is looked up once, and those payloads then share one handle.
    std::unordered_set<std::string> wanted;
    wanted.reserve(payloads.size());
    for (const FixturePayload& payload : payloads) {
        if (!payload.vectorworks_uid.empty()) wanted.insert(payload.vectorworks_uid);
    }
    const LightingDeviceIndex index = BuildLightingDeviceIndex(host, wanted);
    // Taken after the index is built, so the time spent on indexing does not count against the
    // budget.
    const int64_t start = clock();

    result.instruction_results.reserve(payloads.size());
    size_t processed = 0;
    for (const FixturePayload& payload : payloads) {
        // The budget is tested between instructions and never interrupts one. With instructions of
        // 15 ms each, the tests see 15, 30 and 45 ms, so three run and the fourth is deferred. The
        // loop goes on after that, so the remaining payloads get their deferred results too.
        if (processed > 0 && clock() - start >= kApplyBudgetNanos) {
            InstructionApplyResult deferred = StartInstructionResult(payload);
            deferred.status = InstructionStatus::Deferred;
            deferred.message = kDeferredMessage;
            result.instruction_results.push_back(std::move(deferred));
            continue;
        }
        // Counted before the work starts, so a first instruction that throws still uses up the
        // exemption from the budget.
        ++processed;
        const size_t results_before = result.instruction_results.size();
        try {
            ApplyInstruction(session, index, payload, result);
        } catch (...) {
            // One result per instruction: a result the instruction already
            // has stands; otherwise the exception is its result.
            if (result.instruction_results.size() == results_before) {
                InstructionApplyResult r = StartInstructionResult(payload);
                r.status = InstructionStatus::Error;
                r.message = kInstructionExceptionMessage;
                result.instruction_results.push_back(std::move(r));
            }
        }
    }

    if (CountOutcomes(result).applied > 0) RefreshAfterBatch(host);
    return result;
}

ApplyResult ApplyVectorworksFixtures(const std::vector<FixturePayload>& payloads,
                                     std::optional<SymbolMemory> symbol_memory) {
    ApplyEnvironment environment;
    environment.symbol_memory = std::move(symbol_memory);
    return ApplyVectorworksFixtures(payloads, environment);
}

}  // namespace RGSync
