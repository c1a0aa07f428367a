#pragma once

// The layer a fixture lives on, whether a layer is a design layer, and the
// design layer that new fixtures are inserted on.

#include "sdk/host.h"

namespace RGSync {

inline constexpr const char* kLayerTypeUnreadableMessage =
    "Vectorworks could not read the layer type. The layer was not changed.";
inline constexpr const char* kNoDesignLayerMessage =
    "This Vectorworks document contains no design layer for fixture insertion.";
inline constexpr const char* kDesignLayerNotActivatedMessage = "Vectorworks could not activate the default design layer.";

// The layer that holds the object, found by walking up through its containers
// (at most 256 steps); kNoObject when there is none. Never throws.
VWSdk::ObjectHandle LayerOfObject(VWSdk::IHost& host, VWSdk::ObjectHandle object);

// False for no handle or an object that is not a layer; raises ApplyFailure
// when the layer's type cannot be read.
bool IsDesignLayer(VWSdk::IHost& host, VWSdk::ObjectHandle layer);

// The active layer when it is a design layer; otherwise activates the first
// design layer in host order and returns it. Raises ApplyFailure when the
// drawing has none, when a layer type cannot be read, or when the host does
// not make the chosen layer active.
VWSdk::ObjectHandle EnsureActiveVectorworksDesignLayer(VWSdk::IHost& host);

}  // namespace RGSync
