/*
 * Resolves each payload to an object, reads it through one shared plan and reader, and stores its
 * identity and field hash at the payload's index.
 */
#include "host/vw2026/instruction_targets.h"

#include <string>

#include "apply/fixture_identity.h"
#include "drawing/reported_device.h"
#include "host/vw2026/device_readings.h"
#include "host/vw2026/extraction_rules.h"
#include "host/vw2026/field_reader.h"

namespace RGSync {
namespace {

// A payload resolved by identity does not fall back to its UUID: when the identity finds nothing,
// the target is Absent.
VWSdk::ObjectHandle ResolveTarget(VWSdk::IHost& host, const FixturePayload& payload) {
    if (TargetFoundByIdentity(payload)) return ResolveIdentityTarget(host, payload);
    return FindReportedLightingDevice(host.Objects(), payload.vectorworks_uid);
}

TargetReading ReadTarget(VWSdk::IHost& host, const ExtractionPlan& plan, FieldReader& reader,
                         const FixturePayload& payload) {
    const VWSdk::ObjectHandle object = ResolveTarget(host, payload);
    TargetReading target;
    if (object == VWSdk::kNoObject) {
        target.found = TargetReading::Found::Absent;
        return target;
    }
    // Made anew for each target, so that front() below is this device and not an earlier one.
    DeviceReadings readings(plan);
    readings.Read(host, reader, object, payload.vectorworks_uid);
    const std::vector<FixturePayload> read = readings.MakePayloads();
    target.found = TargetReading::Found::Present;
    target.object = object.Value();
    target.identity = read.front().rigbinder_fixture_id;
    target.field_hash = ComputeFieldHash(read.front());
    return target;
}

}  // namespace

std::vector<TargetReading> ReadInstructionTargets(VWSdk::IHost& host, const std::vector<FixturePayload>& payloads,
                                                  const StringMap& field_mapping) {
    std::vector<TargetReading> targets(payloads.size());
    try {
        const ExtractionPlan plan = MakeExtractionPlan(field_mapping);
        // The reader keeps a reference to the plan's names, so the plan must outlive it.
        FieldReader reader(host, plan.names_to_read);
        for (size_t i = 0; i < payloads.size(); ++i) {
            // Caught per payload: with three payloads, a raise at i = 1 leaves targets[1] as
            // constructed, and targets[2] is still read.
            try {
                targets[i] = ReadTarget(host, plan, reader, payloads[i]);
            } catch (...) {
                // Left Unknown: a refusal, or an identity the apply would
                // refuse to resolve, tells nothing of the device.
            }
        }
    } catch (...) {
        // Whatever was not read stays Unknown.
    }
    return targets;
}

}  // namespace RGSync
