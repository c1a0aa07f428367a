/*
 * Checks that the drawing holds the values an update claims to have set. Each claimed success is
 * read again, from the lighting device data if that lists the field and otherwise from the
 * object's parameters, and compared with the payload. Results move only from success to
 * NotRetained, never back. A refused read costs one field, while any other exception ends the pass
 * for all.
 */
#include "apply/field_readback.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "apply/field_values.h"
#include "apply/field_writes.h"
#include "apply/geometry_apply.h"
#include "drawing/ask_host.h"

namespace RGSync {
namespace {

// Only claims of success are checked; a field that failed earlier keeps its own status and
// message.
bool AwaitsVerification(const FieldApplyResult& result) {
    return result.status == FieldStatus::Applied || result.status == FieldStatus::AlreadyCurrent;
}

// Keeps the result, the failed names and the flag in step. A name already listed is not added
// twice.
void MarkNotRetained(FieldApplyResult& result, const std::string& message, std::vector<std::string>& failed_fields,
                     bool* all_current) {
    result.status = FieldStatus::NotRetained;
    result.message = message;
    if (std::find(failed_fields.begin(), failed_fields.end(), result.vw_field) == failed_fields.end()) {
        failed_fields.push_back(result.vw_field);
    }
    if (all_current != nullptr) *all_current = false;
}

}  // namespace

void VerifyFieldReadback(VWSdk::IHost& host, VWSdk::ObjectHandle object, const FixturePayload& payload,
                         std::vector<FieldApplyResult>& results, std::vector<std::string>& failed_fields,
                         bool* all_current) {
    if (!object || results.empty()) return;
    try {
        const auto device_data = AcquireLightingDeviceData(host, object);
        const std::unordered_set<std::string> device_fields =
            device_data ? LightingDeviceDataFieldNames(*device_data) : std::unordered_set<std::string>{};
        VWSdk::IRecordService& records = host.Records();

        for (FieldApplyResult& result : results) {
            if (result.vw_field.empty() || IsGeometryCarriedField(payload, result.vw_field)) continue;
            if (!AwaitsVerification(result)) continue;
            const auto requested = payload.values.find(result.vw_field);
            if (requested == payload.values.end()) {
                MarkNotRetained(result, kReadbackUnavailableMessage, failed_fields, all_current);
                continue;
            }

            // A read refused once is asked again: a refusal says nothing of
            // what the host kept. Refused twice, it yields no value.
            std::optional<std::string> observed;
            // Catches a refusal for this field alone, so the fields after it are still read.
            try {
                if (device_data && device_fields.contains(result.vw_field)) {
                    observed = TrimSpacesAndTabs(AskHost("ILightingDeviceData::GetFieldValue", result.vw_field, [&] {
                        return device_data->GetFieldValue(result.vw_field, VWSdk::kDeviceFieldCell,
                                                          VWSdk::kDeviceFieldMode);
                    }));
                } else {
                    observed = TrimSpacesAndTabs(AskHost("ReadParameter", result.vw_field,
                                                         [&] { return records.ReadParameter(object, result.vw_field); }));
                }
            } catch (const HostRefusal&) {
                observed.reset();
            }
            if (!observed) {
                MarkNotRetained(result, kReadbackNoValueMessage, failed_fields, all_current);
                continue;
            }
            // Stored before the comparison, so a mismatch also reports what the host holds. The
            // flag tells an empty value that was read from no reading at all.
            result.observed_value = *observed;
            result.has_observed_value = true;
            // Both sides are trimmed, so a requested " 12 " matches an observed "12".
            if (!ValuesEquivalent(result.vw_field, *observed, TrimSpacesAndTabs(requested->second), payload)) {
                MarkNotRetained(result, kReadbackNotRetainedMessage, failed_fields, all_current);
            }
        }
    } catch (...) {
        // Fields that had already passed are marked as well, since they still carry a success
        // status. If the third of three reads throws, the first loses its Applied, while a second
        // already marked NotRetained keeps its more exact message.
        for (FieldApplyResult& result : results) {
            if (IsGeometryCarriedField(payload, result.vw_field) || !AwaitsVerification(result)) continue;
            MarkNotRetained(result, kReadbackFailedMessage, failed_fields, all_current);
        }
    }
}

}  // namespace RGSync
