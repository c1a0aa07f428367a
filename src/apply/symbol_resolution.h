#pragma once

// Which symbol a created or repaired fixture shows, and whether the host has
// generated its symbol geometry yet.

#include <string>

#include "apply/apply_session.h"
#include "host/fixture_payload.h"
#include "sdk/host.h"

namespace RGSync {

inline constexpr const char* kSymbolNameParameter = "Symbol Name";
inline constexpr const char* kSymbolMissingMessage =
    "The selected symbol is missing or empty. Import it into this Vectorworks drawing, then retry with its exact name.";

// The recursive searches look at most this deep below the object (depth 0).
inline constexpr int kMaxObjectSearchDepth = 12;

// The fixture type of a payload: canonical_values["fixture_type"], or empty.
std::string FixtureTypeOf(const FixturePayload& payload);

// True when a symbol definition of that name exists and is not empty.
bool SymbolDefinitionUsable(VWSdk::IHost& host, const std::string& name);
// The object's "Symbol Name" parameter, trimmed; empty when unreadable.
std::string CurrentSymbolName(VWSdk::IHost& host, VWSdk::ObjectHandle object);

// The payload's explicit symbol (which must be usable, else ApplyFailure);
// else the target's current symbol when usable; else the symbol remembered
// for the fixture type when usable; else the empty text.
std::string ResolveFixtureSymbol(ApplySession& session, const FixturePayload& payload, VWSdk::ObjectHandle target);

// Whether the object holds, at most kMaxObjectSearchDepth levels down, an
// instance of the symbol definition. Never throws.
bool ObjectContainsSymbolInstance(VWSdk::IHost& host, VWSdk::ObjectHandle object, VWSdk::ObjectHandle definition,
                                  int depth = 0);
// Whether the object holds generated geometry with extent, at most
// kMaxObjectSearchDepth levels down. Never throws.
bool HasGeneratedGeometry(VWSdk::IHost& host, VWSdk::ObjectHandle object, int depth = 0);

// The largest of the cube's x, y and z extents.
double LargestExtent(const VWSdk::BoundingCube& cube);

}  // namespace RGSync
