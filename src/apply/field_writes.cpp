/*
 * Writes single field values to an object and turns each outcome into a result entry. Both channel
 * functions read, compare and write only on a difference, reporting host errors as NotSet.
 * FixtureFieldWriter chains them, using the device component only after the record gave NotSet,
 * and FieldResultOfWrite words the final outcome.
 */
#include "apply/field_writes.h"

#include "apply/field_values.h"

namespace RGSync {

WriteOutcome WriteThroughParametricRecord(VWSdk::IHost& host, VWSdk::ObjectHandle object,
                                          const std::string& field, const std::string& value,
                                          const FixturePayload& payload) {
    try {
        VWSdk::IRecordService& records = host.Records();
        // Trimming serves the comparison only; the value is written as supplied.
        const std::string current = TrimSpacesAndTabs(records.ReadParameter(object, field));
        if (ValuesEquivalent(field, current, TrimSpacesAndTabs(value), payload))
            return WriteOutcome::AlreadyCurrent;
        records.WriteParameter(object, field, value);
        return WriteOutcome::Applied;
    } catch (...) {
        // A failed read ends here as well as a failed write, so a field the record can't read is
        // passed on to the device component.
        return WriteOutcome::NotSet;
    }
}

WriteOutcome WriteThroughLightingDeviceData(VWSdk::ILightingDeviceData& data, const std::string& field,
                                            const std::string& value, const FixturePayload& payload) {
    try {
        const std::string current =
            TrimSpacesAndTabs(data.GetFieldValue(field, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode));
        if (ValuesEquivalent(field, current, TrimSpacesAndTabs(value), payload))
            return WriteOutcome::AlreadyCurrent;
        data.SetFieldValue(field, value, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode);
        return WriteOutcome::Applied;
    } catch (...) {
        return WriteOutcome::NotSet;
    }
}

FieldWrite FixtureFieldWriter::Write(const std::string& field, const std::string& value) {
    FieldWrite write;
    write.outcome = WriteThroughParametricRecord(host_, object_, field, value, payload_);
    // AlreadyCurrent also returns here, so the device component is not consulted when the record
    // holds an equivalent value.
    if (write.outcome != WriteOutcome::NotSet) return write;

    if (!device_data_queried_) {
        // The flag is separate from the pointer because null is a valid answer that must not be
        // queried again. It is set before acquiring, so if that raises, later calls find no
        // component and return NotSet.
        device_data_queried_ = true;
        device_data_ = AcquireLightingDeviceData(host_, object_);
    }
    if (!device_data_) return write;
    write.outcome = WriteThroughLightingDeviceData(*device_data_, field, value, payload_);
    // Each applied field is committed on its own, so a refusal is tied to that field.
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
            result.status = "applied";
            break;
        case WriteOutcome::AlreadyCurrent:
            result.status = "already_current";
            break;
        case WriteOutcome::NotSet:
            // Both kinds of NotSet share this status; only the message tells a refused commit from
            // a field that neither channel could set.
            result.status = "field_missing";
            result.message = write.refused_by_device_data ? kDeviceDataRefusedMessage : kFieldNotSetMessage;
            break;
    }
    return result;
}

}  // namespace RGSync
