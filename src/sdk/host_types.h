#pragma once

// The plain values that cross the host-platform interface: object handles,
// placement and extents, object type codes, object variables and the host's
// error. Everything here is a value; nothing refers to a live host.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

namespace VWSdk {

// Raised by the host when a call cannot be carried out (a parameter the object
// lacks, a stale handle, a refused read or write). Callers that must not fail
// catch it; the others let it travel to their own guard.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An opaque reference to an object of the open drawing (a layer, a plug-in
// object, a symbol definition, a record, the drawing header...). The default
// value is "no object". A handle stays comparable after its object is deleted;
// using it then makes the host answer "no object" to queries and raise
// HostError on reads and writes.
class ObjectHandle {
public:
    constexpr ObjectHandle() = default;
    constexpr explicit ObjectHandle(uint64_t value) : value_(value) {}

    constexpr uint64_t Value() const { return value_; }
    constexpr explicit operator bool() const { return value_ != 0; }
    friend constexpr bool operator==(ObjectHandle, ObjectHandle) = default;

private:
    uint64_t value_ = 0;
};

inline constexpr ObjectHandle kNoObject{};

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

struct Point2 {
    double x = 0.0;
    double y = 0.0;
};

// An object's placement: its local axes in drawing coordinates and the
// position of its insertion point (offset). Units are the host's own.
struct TransformMatrix {
    Vec3 x_axis{1.0, 0.0, 0.0};
    Vec3 y_axis{0.0, 1.0, 0.0};
    Vec3 z_axis{0.0, 0.0, 1.0};
    Vec3 offset{};
    friend bool operator==(const TransformMatrix&, const TransformMatrix&) = default;
};

// Axis-aligned extents in drawing coordinates. An object without extent has
// min == max.
struct BoundingCube {
    Vec3 min{};
    Vec3 max{};
    friend bool operator==(const BoundingCube&, const BoundingCube&) = default;
};

// Object type codes answered by IObjectService::GetObjectType.
using ObjectType = int16_t;
namespace ObjectTypes {
inline constexpr ObjectType kNone = 0;
inline constexpr ObjectType kLine = 2;
inline constexpr ObjectType kRectangle = 3;
inline constexpr ObjectType kLocus = 9;    // a point; no extent
inline constexpr ObjectType kText = 10;    // annotation; no geometric extent
inline constexpr ObjectType kGroup = 11;
inline constexpr ObjectType kSymbolInstance = 15;
inline constexpr ObjectType kSymbolDefinition = 16;
inline constexpr ObjectType kLocus3D = 17;  // a 3D point; no extent
inline constexpr ObjectType kLayer = 31;
inline constexpr ObjectType kPluginObject = 86;
inline constexpr ObjectType kDrawingHeader = 100;
inline constexpr ObjectType kRecordFormat = 101;
inline constexpr ObjectType kRecord = 102;
}  // namespace ObjectTypes

// The value of an object variable. monostate: the host could not read it.
using ObjectVariable = std::variant<std::monostate, bool, int16_t, int32_t, double, std::string>;

namespace ObjectVariables {
// Of a layer: its kind, an int16_t (LayerTypes below).
inline constexpr int16_t kLayerType = 154;
// Of a record format: a host-defined boolean that the plug-in sets to false
// whenever it stamps the fixture identity.
inline constexpr int16_t kRecordFormatFlag900 = 900;
}  // namespace ObjectVariables

namespace LayerTypes {
inline constexpr int16_t kDesignLayer = 1;
inline constexpr int16_t kSheetLayer = 2;
}  // namespace LayerTypes

// Answers of ILayerService::GetLayerVisibility.
namespace LayerVisibility {
inline constexpr int16_t kVisible = 0;
inline constexpr int16_t kHidden = -1;
inline constexpr int16_t kGrayed = 2;
}  // namespace LayerVisibility

using ObjectVisitor = std::function<void(ObjectHandle)>;

}  // namespace VWSdk

template <>
struct std::hash<VWSdk::ObjectHandle> {
    std::size_t operator()(VWSdk::ObjectHandle handle) const noexcept {
        return std::hash<uint64_t>{}(handle.Value());
    }
};
