#pragma once

// Fault injection of the simulated Vectorworks. Tests switch faults on by
// setting members of SimFaults (SimVectorworks::Faults()); every switch is off
// in a fresh simulation.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdk/host_types.h"

namespace VWSim {

// Which store of an object a field fault applies to.
enum class FieldStore {
    Any,
    Parameter,   // the parametric record of a plug-in object
    DeviceData,  // the Lighting Device data component
    Record,      // a record attached to an object
};

enum class FieldFaultKind {
    ThrowOnRead,      // the read raises HostError
    ThrowOnWrite,     // the write raises HostError; nothing is stored
    IgnoreWrite,      // the write is accepted, but the old value stays
    StoreOtherValue,  // the write is accepted, but `stored_value` is kept instead
};

struct FieldFault {
    FieldFaultKind kind = FieldFaultKind::ThrowOnWrite;
    std::string field;            // empty: every field
    VWSdk::ObjectHandle object;   // kNoObject: every object (records: the object they are attached to)
    FieldStore store = FieldStore::Any;
    std::string stored_value;     // StoreOtherValue only
};

enum class UuidFault {
    None,
    Fails,         // the host reports failure
    AnswersEmpty,  // the host reports success with an empty UUID
};

struct SimFaults {
    std::vector<FieldFault> field_faults;

    UuidFault uuid_queries = UuidFault::None;                          // for every object
    std::unordered_map<VWSdk::ObjectHandle, UuidFault> uuid_query_of;  // for one object
    int uuid_read_failures = 0;  // the next this many GetObjectUuid calls raise HostError
    // The next this many field reads of a plug-in object (ReadParameter, and
    // GetFieldValue of its Lighting Device data) raise HostError.
    int field_read_failures = 0;
    // The next this many listings of a plug-in object's fields
    // (GetParameterNames, and GetFieldCount of its Lighting Device data)
    // raise HostError.
    int field_list_failures = 0;
    // The next this many reads of an object's attached records
    // (FindAttachedRecord, ReadRecordField; the fixture identity is one)
    // raise HostError.
    int record_read_failures = 0;

    bool device_data_component_missing = false;  // the component query answers nothing
    bool device_data_refuses_commit = false;     // Commit answers false and drops the writes
    bool device_data_commit_throws = false;      // Commit raises HostError and drops the writes

    // Geometry of a reset Lighting Device appears after this many Idle() ticks
    // (0: within the reset itself).
    int geometry_delay_ticks = 0;
    bool geometry_never_generated = false;
    std::unordered_set<VWSdk::ObjectHandle> geometry_never_generated_for;

    bool placement_writes_ignored = false;
    int placement_read_failures = 0;  // the next this many GetEntityMatrix calls raise HostError
    std::unordered_set<VWSdk::ObjectHandle> placement_writes_ignored_for;

    bool record_format_creation_fails = false;
    bool dialog_creation_fails = false;
    bool object_creation_fails = false;      // CreatePluginObject answers kNoObject
    bool file_identifier_refused = false;    // FillActiveDocumentFile answers false
    int file_identifier_refusals = 0;        // the next this many FillActiveDocumentFile calls answer false
    bool file_identifier_missing = false;    // the file identifier's component query answers nothing
    bool layer_activation_ignored = false;   // SetActiveLayer does nothing
    bool layer_type_unreadable = false;      // object variable 154 reads as monostate
    bool data_block_access_throws = false;   // LoadDataBlock and SaveDataBlock raise HostError
};

}  // namespace VWSim
