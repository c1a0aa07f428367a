#pragma once

// The two host channels that reach a Lighting Device's fields: its parametric
// record and the Lighting Device data component. Each write compares first
// (ValuesEquivalent) and writes only a value that differs. Every question goes
// through AskHost (drawing/ask_host.h): a field is missing from a channel only
// when the object's own list for that channel lacks it, never because the
// host refused a read.

#include <string>
#include <unordered_set>

#include "fields/device_reads.h"
#include "host/apply_result.h"
#include "host/fixture_payload.h"
#include "sdk/host.h"

namespace RGSync {

inline constexpr const char* kFieldNotSetMessage = "Vectorworks field was not found or could not be set.";
inline constexpr const char* kDeviceDataRefusedMessage =
    "Vectorworks Lighting Device data did not accept the field update.";

enum class WriteOutcome {
    Applied,         // the value differed and was written
    AlreadyCurrent,  // the current value is equivalent; nothing written
    NotSet,          // the channel lacks the field (or refused its commit); nothing written
};

// NotSet when the object's parameter list (the component's field names)
// lacks the field; a read or write the host refuses twice raises HostRefusal.
WriteOutcome WriteThroughParametricRecord(VWSdk::IHost& host, VWSdk::ObjectHandle object,
                                          const std::string& field, const std::string& value,
                                          const FixturePayload& payload);
// The caller commits after an Applied outcome.
WriteOutcome WriteThroughLightingDeviceData(VWSdk::ILightingDeviceData& data, const std::string& field,
                                            const std::string& value, const FixturePayload& payload);

struct FieldWrite {
    WriteOutcome outcome = WriteOutcome::NotSet;
    bool refused_by_device_data = false;  // NotSet because the component's commit was refused
};

// Writes fields of one object the way the apply engine does: the parametric
// record first; when that gives NotSet and the object offers Lighting Device
// data, through that component, whose refused commit turns Applied into
// NotSet. The component is acquired on first need and released with the
// writer. Acquiring, attaching and committing may raise, and so does a read or
// write the host refuses twice.
class FixtureFieldWriter {
public:
    FixtureFieldWriter(VWSdk::IHost& host, VWSdk::ObjectHandle object, const FixturePayload& payload)
        : host_(host), object_(object), payload_(payload) {}

    FieldWrite Write(const std::string& field, const std::string& value);

private:
    VWSdk::IHost& host_;
    VWSdk::ObjectHandle object_;
    const FixturePayload& payload_;
    bool device_data_queried_ = false;
    VWSdk::ComponentPtr<VWSdk::ILightingDeviceData> device_data_;
};

// The field entry of a write: "applied", "already_current" or "field_missing"
// with its message. Never carries an observed value.
FieldApplyResult FieldResultOfWrite(const std::string& field, const std::string& value,
                                    const FieldWrite& write);

}  // namespace RGSync
