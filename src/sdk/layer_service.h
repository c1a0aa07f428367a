#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/host_types.h"

namespace VWSdk {

// Layers and classes of the active document. A layer's kind is its object
// variable ObjectVariables::kLayerType (IObjectService::GetObjectVariable).
class ILayerService {
public:
    virtual ~ILayerService() = default;

    virtual ObjectHandle GetActiveLayer() = 0;
    virtual void SetActiveLayer(ObjectHandle layer) = 0;
    // Every layer, design and sheet, in the host's order.
    virtual std::vector<ObjectHandle> GetLayers() = 0;
    // The layer an object lies on (through groups and plug-in objects), or
    // kNoObject.
    virtual ObjectHandle GetLayerOfObject(ObjectHandle object) = 0;
    // One of LayerVisibility.
    virtual int16_t GetLayerVisibility(ObjectHandle layer) = 0;

    // The name of the object's class, and whether a class is shown.
    virtual std::string GetObjectClass(ObjectHandle object) = 0;
    virtual bool IsClassVisible(const std::string& class_name) = 0;
};

}  // namespace VWSdk
