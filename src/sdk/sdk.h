#pragma once

// The host-platform interface of the plug-in, in one place. Every host service
// the plug-in uses is declared in the headers below; nothing else in the
// plug-in talks to the host.
//
//   host_types.h         ObjectHandle, TransformMatrix, BoundingCube, object
//                        type codes, object variables, HostError
//   data_block.h         DataBlock, FourCharTag: values kept on the drawing
//   components.h         components by interface identifier, reference
//                        counted (ComponentPtr): Lighting Device data, file
//                        identifier, message area, object change notifier
//   settings_service.h   saved settings by category and name
//   document_service.h   drawing header, data blocks, active document file
//   interface_service.h  modal layout dialogs, message bar
//   object_service.h     criteria search, UUIDs, containment, names, object
//                        variables, placement, extents, creation, reset,
//                        deletion
//   record_service.h     parametric records, record formats, attached records
//   layer_service.h      layers (active, all, visibility), classes
//   host.h               IHost: the services and components of one host
//   current_host.h       the process-wide current host and its scoped swap
//
// All text is UTF-8. Calls are made on the host's main thread only.

#include "sdk/current_host.h"
#include "sdk/host.h"
