#include "apply/fixture_identity.h"

#include "apply/field_values.h"

namespace RGSync {
namespace {

void PrepareIdentityFormat(VWSdk::IRecordService& records, VWSdk::IObjectService& objects,
                           VWSdk::ObjectHandle format) {
    objects.SetObjectVariable(format, VWSdk::ObjectVariables::kRecordFormatFlag900, false);
    if (!records.FormatHasField(format, kFixtureSyncIdField)) records.AddTextField(format, kFixtureSyncIdField, "");
}

}  // namespace

std::string ReadFixtureIdentity(VWSdk::IHost& host, VWSdk::ObjectHandle object) {
    if (!object) return {};
    try {
        VWSdk::IRecordService& records = host.Records();
        const VWSdk::ObjectHandle record = records.FindAttachedRecord(object, kFixtureIdentityFormatName);
        if (!record) return {};
        return TrimSpacesAndTabs(records.ReadRecordField(record, kFixtureSyncIdField));
    } catch (...) {
        return {};
    }
}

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
            format = records.FindRecordFormat(kFixtureIdentityFormatName);
            if (!format) return IdentityStoreOutcome::Failed;
        }
        PrepareIdentityFormat(records, objects, format);

        const VWSdk::ObjectHandle record = records.GetOrAttachRecord(object, format);
        records.WriteRecordField(record, kFixtureSyncIdField, identity);
        return ReadFixtureIdentity(host, object) == identity ? IdentityStoreOutcome::Stored
                                                             : IdentityStoreOutcome::Failed;
    } catch (...) {
        return IdentityStoreOutcome::Failed;
    }
}

}  // namespace RGSync
