/*
 * Finds, reads, writes, moves and compares the Lighting Devices of the simulated drawing. A UUID
 * is first turned into a handle, and reading, writing and moving then work on that handle. A field
 * can live in the Lighting Device data or in the parametric record; where both have it, the device
 * data wins in reading, writing and recording alike. RecordDrawing takes a snapshot keyed by UUID,
 * and DescribeChanges turns two such snapshots into lines of text. Nothing is kept here between
 * calls.
 */
#include "headless_host/drawing_view.h"

#include <cmath>
#include <numbers>
#include <sstream>

#include "headless_host/script_text.h"

namespace RGSyncHeadless {

namespace {

// The match is exact, and the first one wins. The pointer leads into the caller's list, so it must
// not outlive that list.
const VWSim::SimField* NamedField(const VWSim::SimFields& fields, const std::string& name) {
    for (const VWSim::SimField& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

// Floating-point rounding must not read as a move: 10 and 10.0000000001 are 1e-10 apart and count
// as equal.
bool Differ(double a, double b) {
    return std::fabs(a - b) > 1e-9;
}

}  // namespace

VWSdk::ObjectHandle FindDevice(VWSim::SimVectorworks& sim, const std::string& uuid) {
    if (uuid.empty()) return VWSdk::kNoObject;
    const VWSdk::ObjectHandle object = sim.Objects().FindObjectByUuid(uuid);
    return sim.IsLightingDevice(object) ? object : VWSdk::kNoObject;
}

// An unknown or empty UUID and a UUID that belongs to another kind of object fail with different
// messages; FindDevice folds both into kNoObject.
VWSdk::ObjectHandle RequireDevice(VWSim::SimVectorworks& sim, const std::string& uuid) {
    const VWSdk::ObjectHandle object = uuid.empty() ? VWSdk::kNoObject : sim.Objects().FindObjectByUuid(uuid);
    if (!object) throw StepError("The drawing has no Lighting Device " + QuoteWord(uuid) + ".");
    if (!sim.IsLightingDevice(object)) throw StepError(QuoteWord(uuid) + " is not a Lighting Device.");
    return object;
}

std::optional<std::string> ReadDeviceField(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle device,
                                           const std::string& field) {
    // Falls through to the parametric record both when the device has no such data and when the
    // data does not list the field.
    if (const auto& data = sim.DeviceDataOf(device)) {
        if (const VWSim::SimField* found = NamedField(*data, field)) return found->value;
    }
    if (const VWSim::SimField* found = NamedField(sim.ParametersOf(device), field)) return found->value;
    return std::nullopt;
}

void WriteDeviceField(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle device, const std::string& field,
                      const std::string& value) {
    try {
        const auto& data = sim.DeviceDataOf(device);
        // The same choice of source as in ReadDeviceField, so a value written here is looked for
        // in the same place afterwards. The early return keeps the parametric record untouched.
        if (data && NamedField(*data, field) != nullptr) {
            auto component = VWSdk::AcquireComponent<VWSdk::ILightingDeviceData>(sim);
            if (!component || !component->Attach(device))
                throw StepError("The Lighting Device data is not available.");
            component->SetFieldValue(field, value, VWSdk::kDeviceFieldCell, VWSdk::kDeviceFieldMode);
            if (!component->Commit()) throw StepError("The host refused the value of " + field + ".");
            return;
        }
        // Checked before writing, so a misspelled field name ends the step with its own message.
        if (NamedField(sim.ParametersOf(device), field) == nullptr) {
            throw StepError("The Lighting Device has no field " + QuoteWord(field) + ".");
        }
        sim.Records().WriteParameter(device, field, value);
    } catch (const VWSdk::HostError& e) {
        // Callers handle a refused value as a StepError that names the field, whichever of the two
        // ways of writing raised the HostError.
        throw StepError("The host refused the value of " + field + ": " + e.what());
    }
}

void MoveDevice(VWSim::SimVectorworks& sim, VWSdk::ObjectHandle device, const PlacementChange& change) {
    const VWSim::Placement now = sim.PlacementOf(device);
    const double rotation = change.rotation.value_or(now.rotation) * std::numbers::pi / 180.0;
    VWSdk::TransformMatrix matrix = sim.Objects().GetEntityMatrix(device);
    matrix.offset = {change.x.value_or(now.x), change.y.value_or(now.y), change.z.value_or(now.z)};
    // A plain move keeps the axes the matrix already has. A rotation replaces all three, so any
    // tilt is lost: 90 degrees gives x_axis (0, 1, 0) and y_axis (-1, 0, 0), with z upright.
    if (change.rotation) {
        matrix.x_axis = {std::cos(rotation), std::sin(rotation), 0.0};
        matrix.y_axis = {-std::sin(rotation), std::cos(rotation), 0.0};
        matrix.z_axis = {0.0, 0.0, 1.0};
    }
    sim.Objects().SetEntityMatrix(device, matrix);
}

DrawingRecord RecordDrawing(VWSim::SimVectorworks& sim) {
    DrawingRecord record;
    for (VWSdk::ObjectHandle device : sim.LightingDevices()) {
        const std::string uuid = sim.Objects().GetObjectUuid(device).value_or("");
        DeviceRecord& entry = record[uuid];
        for (const VWSim::SimField& field : sim.ParametersOf(device)) entry.fields[field.name] = field.value;
        // Runs after the parameters so that a name found in both ends with the device data's
        // value, as ReadDeviceField would return it.
        if (const auto& data = sim.DeviceDataOf(device)) {
            for (const VWSim::SimField& field : *data) entry.fields[field.name] = field.value;
        }
        entry.placement = sim.PlacementOf(device);
    }
    return record;
}

std::string ShortNumber(double value) {
    // Six decimals would show such a value as 0.000000 or -0.000000; this also keeps a lone minus
    // sign off the zero.
    if (std::fabs(value) < 5e-7) return "0";
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(6);
    out << value;
    std::string text = out.str();
    while (text.back() == '0') text.pop_back();
    // Six decimals guarantee a point, where the stripping of zeros stops at the latest:
    // -800.000000 becomes "-800." and then "-800", with the zeros of the whole part kept.
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string DescribePlacement(const VWSim::Placement& placement) {
    std::string text(1, '(');
    text += ShortNumber(placement.x);
    text += ", ";
    text += ShortNumber(placement.y);
    text += ", ";
    text += ShortNumber(placement.z);
    text += ") rotation ";
    text += ShortNumber(placement.rotation);
    return text;
}

// Both records are sorted maps, so the lines come in a repeatable order: by UUID, with a device's
// field changes by name before its move, and the removed devices last.
std::vector<std::string> DescribeChanges(const DrawingRecord& before, const DrawingRecord& after) {
    std::vector<std::string> lines;
    for (const auto& [uuid, device] : after) {
        auto old = before.find(uuid);
        if (old == before.end()) {
            std::string line =
                "ADDED " + QuoteWord(uuid) + " at " + DescribePlacement(device.placement) + ":";
            for (const auto& [name, value] : device.fields) {
                if (value.empty()) continue;
                line += ' ';
                line += QuoteWord(name + "=" + value);
            }
            lines.push_back(std::move(line));
            continue;
        }
        for (const auto& [name, value] : device.fields) {
            auto previous = old->second.fields.find(name);
            // A field the earlier record lacks counts as empty, so one that appears with an empty
            // value makes no line.
            const std::string was = previous == old->second.fields.end() ? std::string{} : previous->second;
            if (was != value)
                lines.push_back("CHANGED " + QuoteWord(uuid) + " " + QuoteWord(name) + ": " + QuoteText(was) +
                                " -> " + QuoteText(value));
        }
        const VWSim::Placement& a = old->second.placement;
        const VWSim::Placement& b = device.placement;
        if (Differ(a.x, b.x) || Differ(a.y, b.y) || Differ(a.z, b.z) || Differ(a.rotation, b.rotation)) {
            lines.push_back("MOVED " + QuoteWord(uuid) + " " + DescribePlacement(a) + " -> " +
                            DescribePlacement(b));
        }
    }
    for (const auto& [uuid, device] : before) {
        if (!after.contains(uuid)) lines.push_back("REMOVED " + QuoteWord(uuid));
    }
    return lines;
}

}  // namespace RGSyncHeadless
