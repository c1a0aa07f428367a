/*
 * Ties a Lighting Device to its fixture through an identity text kept in a record on the object.
 * ResolveIdentityTarget looks for the device an instruction means, by identity and by UUID,
 * without writing anything; StoreFixtureIdentity then stamps the device chosen or created.
 */
#include "apply/fixture_identity.h"

#include "apply/apply_failure.h"
#include "apply/field_values.h"
#include "drawing/lighting_device_search.h"
#include "drawing/reported_device.h"

namespace RGSync {
namespace {

void PrepareIdentityFormat(VWSdk::IRecordService& records, VWSdk::IObjectService& objects,
                           VWSdk::ObjectHandle format) {
    objects.SetObjectVariable(format, VWSdk::ObjectVariables::kRecordFormatFlag900, false);
    // Adding the field only where it is lacking makes this repeatable: a format created in the
    // same call passes through here twice.
    if (!records.FormatHasField(format, kFixtureSyncIdField))
        records.AddTextField(format, kFixtureSyncIdField, "");
}

}  // namespace

IdentityStoreOutcome StoreFixtureIdentity(VWSdk::IHost& host, VWSdk::ObjectHandle object,
                                          const std::string& identity) {
    if (!object || identity.empty()) return IdentityStoreOutcome::Nothing;
    try {
        if (ReadFixtureIdentity(host, object) == identity) return IdentityStoreOutcome::AlreadyCurrent;

        VWSdk::IRecordService& records = host.Records();
        VWSdk::IObjectService& objects = host.Objects();
        VWSdk::ObjectHandle format = records.FindRecordFormat(kFixtureIdentityFormatName);
        if (!format) {
            const VWSdk::ObjectHandle created = records.CreateRecordFormat(kFixtureIdentityFormatName);
            if (created) PrepareIdentityFormat(records, objects, created);
            // Looked up again by name, so a creation that yielded nothing ends as Failed and a
            // created format is used only once it can be found.
            format = records.FindRecordFormat(kFixtureIdentityFormatName);
            if (!format) return IdentityStoreOutcome::Failed;
        }
        PrepareIdentityFormat(records, objects, format);

        const VWSdk::ObjectHandle record = records.GetOrAttachRecord(object, format);
        records.WriteRecordField(record, kFixtureSyncIdField, identity);
        // Stored is reported only when the identity reads back equal.
        return ReadFixtureIdentity(host, object) == identity ? IdentityStoreOutcome::Stored
                                                             : IdentityStoreOutcome::Failed;
    } catch (...) {
        // A raised error becomes Failed because fixture creation deletes a new object on that
        // outcome; an exception passing through would skip the deletion.
        return IdentityStoreOutcome::Failed;
    }
}

VWSdk::ObjectHandle ResolveIdentityTarget(VWSdk::IHost& host, const FixturePayload& payload) {
    const std::string& identity = payload.rigbinder_fixture_id;
    if (identity.empty()) throw ApplyFailure(kIdentityRequiredMessage);

    VWSdk::IObjectService& objects = host.Objects();
    VWSdk::ObjectHandle identity_match;
    bool uid_carried = false;
    size_t identity_count = 0;
    // A refusal raised here fails the instruction before anything is created
    // or written.
    ForEachLightingDevice(objects, [&](VWSdk::ObjectHandle object) {
        // The walk does not stop at a match, since duplicates must be counted. With several
        // matches the handle is merely the last one seen, which is why the count is checked before
        // it is used.
        if (ReadFixtureIdentity(host, object) == identity) {
            identity_match = object;
            ++identity_count;
        }
        if (ReadObjectUuid(objects, object) == payload.vectorworks_uid) uid_carried = true;
    });
    // Of devices sharing the UUID (pasted copies), the one reported for it.
    const VWSdk::ObjectHandle uid_match =
        uid_carried ? FindReportedLightingDevice(objects, payload.vectorworks_uid) : VWSdk::kNoObject;

    if (identity_count > 1) throw ApplyFailure(kDuplicateIdentityMessage);
    if (identity_match && uid_match && identity_match != uid_match)
        throw ApplyFailure(kIdentityUidMismatchMessage);
    if (identity_match) return identity_match;
    // The UUID decides only when no device carries the identity. A device with a blank identity is
    // accepted and can be stamped afterwards; one that carries another fixture's identity is
    // refused rather than taken over.
    if (uid_match) {
        const std::string carried = ReadFixtureIdentity(host, uid_match);
        if (!carried.empty() && carried != identity) throw ApplyFailure(kTargetOfOtherFixtureMessage);
        return uid_match;
    }
    // No object is a regular answer: creation then makes a new device, while a repair or re-check
    // fails.
    return VWSdk::kNoObject;
}

}  // namespace RGSync
