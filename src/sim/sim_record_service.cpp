/*
 * Gives access to the parameters of plug-in objects and to the records attached to objects. An
 * attached record is an object of its own that points to its format and its owner and carries its
 * own copy of the fields. Handles are resolved by checks that throw when the object is missing or
 * of the wrong kind; the field access itself is left to SimState, where faults on single fields
 * apply. Counted faults are used up before the handles are checked.
 */
#include "sim/sim_services.h"

namespace VWSim {

using VWSdk::HostError;
using VWSdk::kNoObject;
using VWSdk::ObjectHandle;

namespace {

// Counts down a "the next this many calls raise" fault.
void FailIfCounted(int& failures, const char* what) {
    // The counter is a reference into the shared faults, so a value of 2 makes two calls throw and
    // lets the third pass.
    if (failures <= 0) return;
    --failures;
    throw HostError(std::string("Simulated failure ") + what + ".");
}

}  // namespace

// The text in what completes the error message, so it brings its own article, as in "a record".
SimObject& SimRecordService::RequireKind(ObjectHandle handle, SimKind kind, const char* what) {
    SimObject& object = state_.Require(handle);
    if (object.kind != kind) throw HostError(std::string("The object is not ") + what + ".");
    return object;
}

SimObject& SimRecordService::RequirePluginObject(ObjectHandle handle) {
    return RequireKind(handle, SimKind::PluginObject, "a plug-in object");
}

std::vector<std::string> SimRecordService::GetParameterNames(ObjectHandle object) {
    FailIfCounted(state_.faults.field_list_failures, "listing the parameters");
    std::vector<std::string> names;
    for (const auto& parameter : RequirePluginObject(object).parameters) names.push_back(parameter.name);
    return names;
}

std::string SimRecordService::ReadParameter(ObjectHandle object, const std::string& name) {
    FailIfCounted(state_.faults.field_read_failures, "reading a parameter");
    SimObject& o = RequirePluginObject(object);
    return state_.ReadField(o, o.parameters, name, FieldStore::Parameter);
}

void SimRecordService::WriteParameter(ObjectHandle object, const std::string& name, const std::string& value) {
    SimObject& o = RequirePluginObject(object);
    // The Parameter store decides which field faults can apply and makes a device data field of
    // the same name follow the write.
    state_.WriteField(o, o.parameters, name, value, FieldStore::Parameter);
}

ObjectHandle SimRecordService::FindRecordFormat(const std::string& name) {
    SimDocument& document = state_.ActiveDocument();
    auto it = document.by_name.find(name);
    if (it == document.by_name.end()) return kNoObject;
    const SimObject* object = state_.Find(it->second);
    // The name may belong to a layer or another kind of object, which counts as no format.
    return object != nullptr && object->kind == SimKind::RecordFormat ? ObjectHandle{object->id} : kNoObject;
}

ObjectHandle SimRecordService::CreateRecordFormat(const std::string& name) {
    if (state_.faults.record_format_creation_fails || name.empty()) return kNoObject;
    SimDocument& document = state_.ActiveDocument();
    // EnsureRecordFormat would return an existing format and throw for a name held by another
    // kind. With this check both cases answer kNoObject, so a valid handle always means a new
    // format.
    if (document.by_name.contains(name)) return kNoObject;
    return ObjectHandle{state_.EnsureRecordFormat(document, name).id};
}

bool SimRecordService::FormatHasField(ObjectHandle format, const std::string& field) {
    return FindField(RequireKind(format, SimKind::RecordFormat, "a record format").fields, field) != nullptr;
}

// Throws for an empty or duplicate field name. Records already attached with this format receive
// the field as well.
void SimRecordService::AddTextField(ObjectHandle format, const std::string& field, const std::string& default_value) {
    state_.AddFormatField(RequireKind(format, SimKind::RecordFormat, "a record format"), field, default_value);
}

std::vector<ObjectHandle> SimRecordService::GetAttachedRecords(ObjectHandle object) {
    std::vector<ObjectHandle> records;
    for (uint64_t id : state_.Require(object).records) records.emplace_back(id);
    return records;
}

std::string SimRecordService::GetRecordFormatName(ObjectHandle record) {
    const SimObject* format = state_.Find(RequireKind(record, SimKind::Record, "a record").format);
    return format != nullptr ? format->name : std::string{};
}

ObjectHandle SimRecordService::FindAttachedRecord(ObjectHandle object, const std::string& format_name) {
    // The counter is shared with ReadRecordField, so one pending failure hits whichever of the two
    // is called first.
    FailIfCounted(state_.faults.record_read_failures, "finding an attached record");
    for (uint64_t id : state_.Require(object).records) {
        // Using at relies on Delete taking the id of a record out of its owner's list; an id left
        // behind would raise std::out_of_range here.
        const SimObject* format = state_.Find(state_.objects.at(id).format);
        if (format != nullptr && format->name == format_name) return ObjectHandle{id};
    }
    return kNoObject;
}

// Repeated calls for the same object and format lead to the same record, with its values kept;
// only the first one attaches.
ObjectHandle SimRecordService::GetOrAttachRecord(ObjectHandle object, ObjectHandle format) {
    SimObject& f = RequireKind(format, SimKind::RecordFormat, "a record format");
    SimObject& o = state_.Require(object);
    for (uint64_t id : o.records) {
        if (state_.objects.at(id).format == f.id) return ObjectHandle{id};
    }
    return ObjectHandle{state_.AttachRecord(o, f).id};
}

std::string SimRecordService::ReadRecordField(ObjectHandle record, const std::string& field) {
    FailIfCounted(state_.faults.record_read_failures, "reading a record field");
    SimObject& r = RequireKind(record, SimKind::Record, "a record");
    // Faults aimed at one object are matched against the owner, so a fault set for a device also
    // hits the fields of its records. A record whose owner is not found stands in for it.
    const SimObject* owner = state_.Find(r.owner);
    return state_.ReadField(owner != nullptr ? *owner : r, r.fields, field, FieldStore::Record);
}

void SimRecordService::WriteRecordField(ObjectHandle record, const std::string& field, const std::string& value) {
    SimObject& r = RequireKind(record, SimKind::Record, "a record");
    const SimObject* owner = state_.Find(r.owner);
    state_.WriteField(owner != nullptr ? *owner : r, r.fields, field, value, FieldStore::Record);
}

}  // namespace VWSim
