/*
 * Puts one requested value into a field of a Lighting Device and turns the outcome into a result
 * entry. Both channel functions read the current value, compare it, and write only on a
 * difference. FixtureFieldWriter::Write tries the parametric record first and goes on to the
 * device data component only when the record gives NotSet.
 */
#include "apply/field_writes.h"

#include <optional>
#include <string_view>

#include "apply/field_values.h"
#include "drawing/ask_host.h"

namespace RGSync {
namespace {

// The host raises alike for a field the object lacks and for a read it
// refuses: `lists_field` tells the two apart, asked only once a read raised.
// A field the object lacks gives nothing; a refused read is asked again, and
// a second refusal raises.
template <class Read, class Lists>
std::optional<std::string> ReadCurrentValue(std::string_view asked, const std::string& field, const Read& read,
                                            const Lists& lists_field) {
    try {
        return read();
    } catch (const VWSdk::HostError&) {
        // Told apart below.
    }
    // An empty optional becomes NotSet in the callers, and NotSet sends Write on to the next
    // channel. A refused read must therefore never end here, or a field the record does list would
    // be written through the component.
    if (!lists_field()) return std::nullopt;
    return AskAfterRefusal(asked, field, read);
}

}  // namespace

WriteOutcome WriteThroughParametricRecord(VWSdk::IHost& host, VWSdk::ObjectHandle object,
                                          const std::string& field, const std::string& value,
                                          const FixturePayload& payload) {
    VWSdk::IRecordService& records = host.Records();
    const std::optional<std::string> current = ReadCurrentValue(
        "ReadParameter", field, [&] { return records.ReadParameter(object, field); },
        [&] { return ListsParameter(host, object, field); });
    if (!current) return WriteOutcome::NotSet;
    // Trimming serves the comparison only; the write below passes the value as requested. A
    // current "12" and a requested "12 " count as equal, while against "14" the text goes out with
    // its space.
    if (ValuesEquivalent(field, TrimSpacesAndTabs(*current), TrimSpacesAndTabs(value), payload))
        return WriteOutcome::AlreadyCurrent;
    AskHost("WriteParameter", field, [&] { records.WriteParameter(object, field, value); });
    return WriteOutcome::Applied;
}

WriteOutcome WriteThroughLightingDeviceData(VWSdk::ILightingDeviceData& data, const std::string& field,
                                            const std::string& value, const FixturePayload& payload) {
    const std::optional<std::string> current = ReadCurrentValue(
        "ILightingDeviceData::GetFieldValue", field,
        [&] { return data.GetFieldValue(field, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode); },
        [&] { return LightingDeviceDataFieldNames(data).contains(field); });
    if (!current) return WriteOutcome::NotSet;
    if (ValuesEquivalent(field, TrimSpacesAndTabs(*current), TrimSpacesAndTabs(value), payload))
        return WriteOutcome::AlreadyCurrent;
    // Uses the same cell and mode as the read above, so the value compared is the one being
    // replaced.
    AskHost("ILightingDeviceData::SetFieldValue", field,
            [&] { data.SetFieldValue(field, value, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode); });
    return WriteOutcome::Applied;
}

FieldWrite FixtureFieldWriter::Write(const std::string& field, const std::string& value) {
    FieldWrite write;
    write.outcome = WriteThroughParametricRecord(host_, object_, field, value, payload_);
    if (write.outcome != WriteOutcome::NotSet) return write;

    // The flag is kept apart from the pointer so that an object without device data is asked once
    // per writer, not once per field. It is set before the call: if acquiring raises, later writes
    // skip the component and stay NotSet.
    if (!device_data_queried_) {
        device_data_queried_ = true;
        device_data_ = AcquireLightingDeviceData(host_, object_);
    }
    if (!device_data_) return write;
    write.outcome = WriteThroughLightingDeviceData(*device_data_, field, value, payload_);
    // Each written field is committed on its own, so a refusal is charged to that field alone.
    // AlreadyCurrent wrote nothing and needs no commit.
    if (write.outcome == WriteOutcome::Applied && !device_data_->Commit()) {
        write.outcome = WriteOutcome::NotSet;
        write.refused_by_device_data = true;
    }
    return write;
}

FieldApplyResult FieldResultOfWrite(const std::string& field, const std::string& value,
                                    const FieldWrite& write) {
    FieldApplyResult result;
    result.vw_field = field;
    result.value = value;
    switch (write.outcome) {
        case WriteOutcome::Applied:
            result.status = FieldStatus::Applied;
            break;
        case WriteOutcome::AlreadyCurrent:
            result.status = FieldStatus::AlreadyCurrent;
            break;
        case WriteOutcome::NotSet:
            result.status = FieldStatus::FieldMissing;
            result.message = write.refused_by_device_data ? kDeviceDataRefusedMessage : kFieldNotSetMessage;
            break;
    }
    return result;
}

}  // namespace RGSync
