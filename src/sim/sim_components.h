#pragma once

// The host components of the simulated Vectorworks. Each keeps only a weak
// link to the simulation, so that a component the plug-in holds longer than
// the simulation lives raises HostError instead of touching freed memory.

#include <memory>

#include "sdk/components.h"
#include "sim/sim_state.h"

namespace VWSim {

// A new component for the interface identifier (one reference held by the
// caller), or nullptr when the simulation offers none.
VWSdk::IComponent* CreateSimComponent(const std::shared_ptr<SimState>& state, const VWSdk::InterfaceId& id);

}  // namespace VWSim
