#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sdk/host_types.h"

namespace VWSdk {

// The criteria text that selects every Lighting Device of the drawing.
inline constexpr const char* kLightingDeviceCriteria = "((PON='Lighting Device'))";
inline constexpr const char* kLightingDevicePluginName = "Lighting Device";

// Objects of the active document: search, identity, containment, placement,
// creation and removal. Queries on kNoObject or a deleted object answer "no
// object" (kNoObject, ObjectTypes::kNone, empty text); reads and writes of
// such an object raise HostError.
class IObjectService {
public:
    virtual ~IObjectService() = default;

    // Calls the visitor once per object matching the criteria text, in the
    // host's order. Objects deleted by the visitor before their turn are not
    // visited.
    virtual void ForEachObjectMatching(const std::string& criteria, const ObjectVisitor& visitor) = 0;

    // The object's UUID text; nothing when the host reports failure.
    virtual std::optional<std::string> GetObjectUuid(ObjectHandle object) = 0;
    // The object with that UUID, or kNoObject.
    virtual ObjectHandle FindObjectByUuid(const std::string& uuid) = 0;

    virtual ObjectType GetObjectType(ObjectHandle object) = 0;
    // The kind of a plug-in object (kLightingDevicePluginName for a Lighting
    // Device): the name the criteria term PON matches. Empty for an object
    // that is not a plug-in object.
    virtual std::string GetPluginObjectName(ObjectHandle object) = 0;
    // Containment: first member of a container (layer, group, plug-in object,
    // symbol definition), the next object at the same level, the container.
    virtual ObjectHandle FirstMember(ObjectHandle container) = 0;
    virtual ObjectHandle NextObject(ObjectHandle object) = 0;
    virtual ObjectHandle GetParent(ObjectHandle object) = 0;

    // Names are unique in a document (symbol definitions are named objects).
    virtual std::string GetObjectName(ObjectHandle object) = 0;
    virtual ObjectHandle FindNamedObject(const std::string& name) = 0;
    // The definition a symbol instance shows, or kNoObject.
    virtual ObjectHandle GetSymbolDefinition(ObjectHandle instance) = 0;

    // Object variables by selector (see ObjectVariables). Get answers
    // monostate when the host cannot read it; Set answers false when refused.
    virtual ObjectVariable GetObjectVariable(ObjectHandle object, int16_t selector) = 0;
    virtual bool SetObjectVariable(ObjectHandle object, int16_t selector, const ObjectVariable& value) = 0;

    // Placement and extents.
    virtual TransformMatrix GetEntityMatrix(ObjectHandle object) = 0;
    virtual void SetEntityMatrix(ObjectHandle object, const TransformMatrix& matrix) = 0;
    virtual BoundingCube GetBoundingCube(ObjectHandle object) = 0;

    // Creation of a plug-in object on the active layer. The host wants the
    // preparatory call first (the plug-in passes the object name and 0; its
    // answer is not used). The two options are the host's; the plug-in passes
    // true for both. kNoObject when the host cannot create the object.
    virtual bool PrepareObjectCreation(const std::string& plugin_name, int32_t option) = 0;
    virtual ObjectHandle CreatePluginObject(const std::string& plugin_name, Point2 origin, double rotation_degrees,
                                            bool option_a, bool option_b) = 0;
    // Regenerates a plug-in object after its parameters changed. The host may
    // generate the new geometry later, not within this call.
    virtual void ResetObject(ObjectHandle object) = 0;
    virtual void DeleteObject(ObjectHandle object) = 0;
    // Asks the host to redraw the object (or the layer) on screen.
    virtual void RedrawObject(ObjectHandle object) = 0;
};

}  // namespace VWSdk
