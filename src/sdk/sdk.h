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
// The module side: how a host loads the plug-in and reaches its extensions.
//
//   module_protocol.h    the three entry points, actions, results, extension
//                        kinds, IHostCallback; a host's session step by step
//   module_entry.h       the module-entry step, the current host callback
//                        and its scoped swap
//   guid.h               class and interface identifiers
//   vw_unknown.h         IVWUnknown, VCOMImmediateImpl (reference counting)
//   extension_bases.h    menu commands and their event sinks
//   update_support.h     the object-update-support extension, notifications
//   string_resources.h   .vwstrings string tables below the resource root
//
// All text is UTF-8. Calls are made on the host's main thread only.

#include "sdk/current_host.h"
#include "sdk/host.h"
