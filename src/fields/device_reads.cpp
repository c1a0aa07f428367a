/*
 * Reads a device's identity text from its attached record, and hands out its data component, whose
 * field names can then be listed. Both text reads trim spaces and tabs and absorb host errors;
 * acquiring the component has no catch, so an exception raised there reaches the caller.
 */
#include "fields/device_reads.h"

#include "fields/field_text.h"

namespace RGSync {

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

VWSdk::ComponentPtr<VWSdk::ILightingDeviceData> AcquireLightingDeviceData(VWSdk::IHost& host,
                                                                          VWSdk::ObjectHandle object) {
    auto data = VWSdk::AcquireComponent<VWSdk::ILightingDeviceData>(host);
    // The component is handed out only after Attach has accepted the object, so a caller tests
    // just the pointer.
    if (data && data->Attach(object)) return data;
    return {};
}

std::unordered_set<std::string> LightingDeviceDataFieldNames(VWSdk::ILightingDeviceData& data) {
    std::unordered_set<std::string> names;
    try {
        const size_t count = data.GetFieldCount();
        names.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            // Names that are equal after trimming merge into one entry, so the set may be smaller
            // than count.
            std::string name = TrimSpacesAndTabs(data.GetFieldName(i));
            if (!name.empty()) names.insert(std::move(name));
        }
    } catch (...) {
        // The names gathered so far stay.
    }
    return names;
}

}  // namespace RGSync
