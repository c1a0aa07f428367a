#include "apply/fixture_creation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "apply/apply_failure.h"
#include "apply/design_layers.h"
#include "apply/field_readback.h"
#include "apply/field_writes.h"
#include "apply/fixture_identity.h"
#include "apply/geometry_apply.h"
#include "apply/instruction_results.h"
#include "apply/symbol_memory.h"
#include "apply/symbol_resolution.h"
#include "drawing/ask_host.h"
#include "drawing/reported_device.h"

namespace RGSync {
namespace {

// The working state of one call, kept outside the guarded sequence so that a
// failure reports what was gathered up to that point.
struct CreationState {
    std::string created_uid;
    std::vector<FieldApplyResult> fields;
    std::vector<std::string> failed_fields;
};

// Whether the host has generated the object's geometry: a finite, non-empty
// extent and geometry inside it.
bool GeometryGenerated(VWSdk::IHost& host, VWSdk::ObjectHandle object) {
    const double extent = LargestExtent(host.Objects().GetBoundingCube(object));
    return std::isfinite(extent) && extent > 0.0 && HasGeneratedGeometry(host, object);
}

// A re-check records what the first pass found without writing: a field that
// pass found missing stays missing with its message, every other one is to
// be verified.
FieldApplyResult RecheckFieldEntry(const FixturePayload& payload, const std::string& name, const std::string& value) {
    FieldApplyResult entry;
    entry.vw_field = name;
    entry.value = value;
    entry.status = FieldStatus::AlreadyCurrent;
    for (const auto& [missing, message] : payload.recheck_missing_fields) {
        if (missing != name) continue;
        entry.status = FieldStatus::FieldMissing;
        entry.message = message;
        break;
    }
    return entry;
}

bool FoundOtherValue(const FieldApplyResult& entry) {
    if (!entry.has_observed_value) return false;
    return entry.status == FieldStatus::NotRetained || entry.status == FieldStatus::GeometryNotRetained;
}

// A re-check runs after the rest of the batch and after whatever the user did
// meanwhile, so a value that differs from the one the first pass wrote may
// be a newer write rather than a value the host failed to keep. The rule:
// the field counts as applied and superseded only when the re-check read a
// different value AND the controller names the field as one that was written
// since (a later instruction of the batch wrote it to that device). A field
// nothing is known to have written, or one whose value could not be read,
// stays not retained.
void CountSupersededFields(const FixturePayload& payload, std::vector<FieldApplyResult>& fields,
                           std::vector<std::string>& failed_fields) {
    const auto& overwritten = payload.recheck_overwritten_fields;
    for (FieldApplyResult& entry : fields) {
        if (!FoundOtherValue(entry)) continue;
        if (std::find(overwritten.begin(), overwritten.end(), entry.vw_field) == overwritten.end()) continue;
        entry.status = FieldStatus::Applied;
        entry.message = kSupersededFieldMessage;
        std::erase(failed_fields, entry.vw_field);
    }
}

// The fields this pass wrote that the host holds right now, read back
// before anything else can write them: the re-check, made after the user
// may have edited the device, tells a write the user's edit replaced from
// one the host did not keep. Geometry was read back by its own step: its
// "applied" means held.
std::vector<std::string> FieldsHeldWhenWritten(VWSdk::IHost& host, VWSdk::ObjectHandle object,
                                               const FixturePayload& payload,
                                               const std::vector<FieldApplyResult>& fields) {
    std::vector<FieldApplyResult> read_now = fields;
    std::vector<std::string> not_held;
    VerifyFieldReadback(host, object, payload, read_now, not_held, nullptr);
    // Only a value read back shows the host did not hold a write: a read
    // the host refused says nothing either way, and a field whose write took
    // is not to be called lost because of it.
    std::vector<std::string> held;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].status == FieldStatus::Applied &&
            (read_now[i].status == FieldStatus::Applied || !read_now[i].has_observed_value)) {
            held.push_back(fields[i].vw_field);
        }
    }
    return held;
}

// The whole sequence; returns the result to append, or raises.
InstructionApplyResult CreateOrRepair(ApplySession& session, const FixturePayload& payload, CreationState& state) {
    VWSdk::IHost& host = session.Host();
    VWSdk::IObjectService& objects = host.Objects();
    const bool recheck = payload.creation_recheck;
    const bool repair = payload.operation == "repair_object";

    // 1-2. The object the instruction means (a re-check comes in a later
    // callback, where a target resolved before the first pass is stale).
    VWSdk::ObjectHandle target = !recheck && payload.target_resolved_before_apply
                                     ? VWSdk::ObjectHandle(*payload.target_resolved_before_apply)
                                     : ResolveIdentityTarget(host, payload);
    if (!target && (repair || recheck)) throw ApplyFailure(kLinkedObjectNotFoundMessage);

    // 3. Symbol.
    const std::string symbol = recheck ? payload.symbol_name : ResolveFixtureSymbol(session, payload, target);

    // 4. Layer: the retained object's own, or the design layer a new one goes on.
    const VWSdk::ObjectHandle layer = target ? LayerOfObject(host, target) : EnsureActiveVectorworksDesignLayer(host);
    if (!IsDesignLayer(host, layer)) throw ApplyFailure(kNotOnDesignLayerMessage);

    // 5. Creation at the origin of the active design layer.
    bool created = false;
    if (!target) {
        objects.PrepareObjectCreation(VWSdk::kLightingDevicePluginName, 0);
        target = objects.CreatePluginObject(VWSdk::kLightingDevicePluginName, VWSdk::Point2{0.0, 0.0}, 0.0, true, true);
        if (!target) throw ApplyFailure(kCreationFailedMessage);
        created = true;
    }

    // 6-9. Identity and UUID.
    const IdentityStoreOutcome identity = recheck ? IdentityStoreOutcome::AlreadyCurrent
                                                  : StoreFixtureIdentity(host, target, payload.rigbinder_fixture_id);
    try {
        state.created_uid = ReadObjectUuid(objects, target);
    } catch (const HostRefusal&) {
        // Refused twice: no UUID was obtained, and the creation fails for it
        // below.
    }
    if (identity == IdentityStoreOutcome::Failed) {
        if (created) {
            // A new object that cannot carry its identity would be found by
            // nothing later; it goes. A retained object is never deleted.
            objects.DeleteObject(target);
            if (state.created_uid.empty() || !objects.FindObjectByUuid(state.created_uid)) state.created_uid.clear();
        }
        throw ApplyFailure(kCreationIdentityFailedMessage);
    }
    if (state.created_uid.empty()) throw ApplyFailure(kNoObjectUuidMessage);

    // 10. Placement before any change.
    const VWSdk::TransformMatrix saved_placement = objects.GetEntityMatrix(target);

    // 11. Symbol.
    bool symbol_changed = false;
    if (!recheck && !symbol.empty() && CurrentSymbolName(host, target) != symbol) {
        host.Records().WriteParameter(target, kSymbolNameParameter, symbol);
        symbol_changed = true;
    }

    // 12-13. Fields; a repair writes none.
    bool any_applied = false;
    if (!repair) {
        FixtureFieldWriter writer(host, target, payload);
        state.fields.reserve(payload.values.size());
        for (const auto& [name, value] : payload.values) {
            if (name.empty() || IsGeometryCarriedField(payload, name)) continue;
            if (recheck) {
                state.fields.push_back(RecheckFieldEntry(payload, name, value));
                if (state.fields.back().status == FieldStatus::FieldMissing) state.failed_fields.push_back(name);
                continue;
            }
            const FieldWrite write = writer.Write(name, value);
            if (write.outcome == WriteOutcome::NotSet) state.failed_fields.push_back(name);
            any_applied = any_applied || write.outcome == WriteOutcome::Applied;
            state.fields.push_back(FieldResultOfWrite(name, value, write));
        }
    }

    // 14-15. Geometry. A repair keeps the fixture where it is: it neither
    // moves it nor reports geometry it then puts back.
    bool geometry_changed = false;
    if (!repair) {
        const GeometryApplyResult geometry = ApplyFixtureGeometry(host, target, payload, !recheck);
        MergeGeometryResults(payload, geometry, state.fields, state.failed_fields, geometry_changed, nullptr);
    } else if (!recheck) {
        objects.SetEntityMatrix(target, saved_placement);
    }

    // 16. A first pass that changed anything waits for the host to regenerate.
    // So does one that finds a retained object without its geometry: the host
    // was never asked to generate it (its reset was refused, say), and
    // re-checking alone would wait for it in vain.
    const bool changed = created || symbol_changed || any_applied || geometry_changed;
    if (!recheck && (changed || !GeometryGenerated(host, target))) {
        std::vector<std::string> held = FieldsHeldWhenWritten(host, target, payload, state.fields);
        objects.ResetObject(target);
        InstructionApplyResult pending = StartInstructionResult(payload);
        pending.controller.fields_held_when_written = std::move(held);
        pending.status = InstructionStatus::PendingGeometry;
        pending.message = kChangesPendingMessage;
        pending.fields = std::move(state.fields);
        pending.created_vectorworks_uid = state.created_uid;
        return pending;
    }

    // 17. Verification against what the drawing shows.
    if (ReadFixtureIdentity(host, target) != payload.rigbinder_fixture_id) {
        throw ApplyFailure(kIdentityNotRetainedMessage);
    }
    if (LayerOfObject(host, target) != layer || (!symbol.empty() && CurrentSymbolName(host, target) != symbol)) {
        throw ApplyFailure(kSymbolOrLayerNotRetainedMessage);
    }

    const bool generated = GeometryGenerated(host, target);
    bool symbol_pending = false;
    if (!symbol.empty()) {
        const bool contains = ObjectContainsSymbolInstance(host, target, objects.FindNamedObject(symbol));
        symbol_pending = CurrentSymbolName(host, target) != symbol || !contains;
    }
    const std::string layer_name = objects.GetObjectName(layer);
    if (!generated || symbol_pending) {
        InstructionApplyResult pending = StartInstructionResult(payload);
        pending.status = InstructionStatus::PendingGeometry;
        pending.message = kGeometryPendingMessage;
        pending.fields = std::move(state.fields);
        pending.created_vectorworks_uid = state.created_uid;
        pending.symbol_name = CurrentSymbolName(host, target);
        pending.layer_name = layer_name;
        return pending;
    }

    VerifyFieldReadback(host, target, payload, state.fields, state.failed_fields, nullptr);
    if (recheck) CountSupersededFields(payload, state.fields, state.failed_fields);
    if (!state.failed_fields.empty()) throw ApplyFailure(kCreationReadbackFailedMessage);

    session.NotifyObjectChanged(target);

    VWSdk::ILayerService& layers = host.Layers();
    const bool hidden = layers.GetLayerVisibility(layer) == VWSdk::LayerVisibility::kHidden ||
                        !layers.IsClassVisible(layers.GetObjectClass(target));

    InstructionApplyResult verified = StartInstructionResult(payload);
    verified.status = InstructionStatus::Applied;
    verified.message = kCreationVerifiedMessage;
    if (hidden) verified.message += kHiddenSuffix;
    verified.visibility_warning = hidden;
    verified.creation_verified = true;
    verified.fields = std::move(state.fields);
    verified.created_vectorworks_uid = state.created_uid;
    verified.symbol_name = CurrentSymbolName(host, target);
    verified.layer_name = layer_name;

    if (payload.canonical_values.contains("fixture_type") && !payload.symbol_name.empty()) {
        if (const SymbolMemory* memory = session.Memory()) {
            try {
                RememberFixtureSymbol(*memory, FixtureTypeOf(payload), symbol);
            } catch (...) {
                // The fixture is verified in the drawing; a symbol the memory
                // could not keep only means the next creation is not helped.
            }
        }
    }
    return verified;
}

}  // namespace

void ApplyVerifiedFixtureCreation(ApplySession& session, const FixturePayload& payload, ApplyResult& result) {
    CreationState state;
    InstructionApplyResult outcome;
    try {
        outcome = CreateOrRepair(session, payload, state);
    } catch (const ApplyFailure& failure) {
        outcome = StartInstructionResult(payload);
        outcome.status = InstructionStatus::Error;
        outcome.message = failure.what();
    } catch (...) {
        outcome = StartInstructionResult(payload);
        outcome.status = InstructionStatus::Error;
        outcome.message = kCreationUnexpectedMessage;
    }
    if (outcome.status == InstructionStatus::Error) {
        outcome.fields = std::move(state.fields);
        outcome.created_vectorworks_uid = state.created_uid;
    }
    result.instruction_results.push_back(std::move(outcome));
}

}  // namespace RGSync
