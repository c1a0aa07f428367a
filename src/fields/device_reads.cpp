/*
 * Reads an identity record, parameter names and a data component from a host object. Absence comes
 * back as an empty or false answer, while refusals go through the AskHost helpers. The identity
 * read tries the field first and consults the record format only after that fails, so a successful
 * read skips the format lookup.
 */
#include "fields/device_reads.h"

#include <algorithm>

#include "drawing/ask_host.h"
#include "fields/field_text.h"

namespace RGSync {

std::string ReadFixtureIdentity(VWSdk::IHost& host, VWSdk::ObjectHandle object) {
    if (!object) return {};
    VWSdk::IRecordService& records = host.Records();
    // Asked of every device read: the name is made once.
    static const std::string format_name(kFixtureIdentityFormatName);
    const VWSdk::ObjectHandle record =
        AskHost("FindAttachedRecord", [&] { return records.FindAttachedRecord(object, format_name); });
    if (!record) return {};
    try {
        // Read directly, outside AskHost, because a missing field raises the same HostError as a
        // refusal and needs the format check to explain it.
        return TrimSpacesAndTabs(records.ReadRecordField(record, kFixtureSyncIdField));
    } catch (const VWSdk::HostError&) {
        // A refusal, or a record whose format lacks the field: told apart below.
    }
    const VWSdk::ObjectHandle format =
        AskHost("FindRecordFormat", [&] { return records.FindRecordFormat(kFixtureIdentityFormatName); });
    // Only a format that was found can prove the field absent. With no format the read is asked
    // again instead of being answered with an empty identity.
    if (format && !AskHost("FormatHasField", [&] { return records.FormatHasField(format, kFixtureSyncIdField); }))
        return {};
    return AskAfterRefusal("ReadRecordField", kFixtureSyncIdField, [&] {
        return TrimSpacesAndTabs(records.ReadRecordField(record, kFixtureSyncIdField));
    });
}

bool ListsParameter(VWSdk::IHost& host, VWSdk::ObjectHandle object, const std::string& name) {
    const std::vector<std::string> names =
        AskHost("GetParameterNames", [&] { return host.Records().GetParameterNames(object); });
    return std::find(names.begin(), names.end(), name) != names.end();
}

VWSdk::ComponentPtr<VWSdk::ILightingDeviceData> AcquireLightingDeviceData(VWSdk::IHost& host,
                                                                          VWSdk::ObjectHandle object) {
    auto data = VWSdk::AcquireComponent<VWSdk::ILightingDeviceData>(host);
    // A component that declines to attach is not handed out, so a non-empty result is bound to
    // this object.
    if (data && data->Attach(object)) return data;
    return {};
}

std::unordered_set<std::string> LightingDeviceDataFieldNames(VWSdk::ILightingDeviceData& data) {
    return AskHost("the fields of a Lighting Device's data", [&] {
        // Built inside the callable so that a repeated listing starts from an empty set and keeps
        // nothing from the one that broke off.
        std::unordered_set<std::string> names;
        const size_t count = data.GetFieldCount();
        names.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            // Names differing only in outer spaces or tabs merge, so the set may hold fewer than
            // count entries.
            std::string name = TrimSpacesAndTabs(data.GetFieldName(i));
            if (!name.empty()) names.insert(std::move(name));
        }
        return names;
    });
}

}  // namespace RGSync
