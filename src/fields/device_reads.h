#pragma once

// Reads of a Lighting Device that extraction and the apply engine share: its
// portable identity record, its parameter list and its Lighting Device data
// component. Each question goes through AskHost (drawing/ask_host.h): a
// refusal is asked again, and a second refusal raises HostRefusal, so that a
// refused read never passes for an identity, a parameter or a field the
// device does not have.

#include <string>
#include <unordered_set>

#include "sdk/host.h"

namespace RGSync {

// The desktop app's portable identity of a fixture is kept on the Lighting
// Device in a record of this format, in this text field.
inline constexpr const char* kFixtureIdentityFormatName = "__Rigbinder Fixture Identity";
inline constexpr const char* kFixtureSyncIdField = "Fixture Sync ID";

// The object's identity with spaces and tabs trimmed; empty for no object, an
// object without the record, or a record whose format lacks the identity
// field. Raises HostRefusal when the host refuses a read twice.
std::string ReadFixtureIdentity(VWSdk::IHost& host, VWSdk::ObjectHandle object);

// Whether the object's own parameter list names `name`: what tells a
// parameter the object lacks from a read the host refused, as the host
// raises alike for both. Raises HostRefusal when the listing is refused twice.
bool ListsParameter(VWSdk::IHost& host, VWSdk::ObjectHandle object, const std::string& name);

// The Lighting Device data component attached to the object, or empty when
// the host offers none or it does not serve that object.
VWSdk::ComponentPtr<VWSdk::ILightingDeviceData> AcquireLightingDeviceData(VWSdk::IHost& host,
                                                                          VWSdk::ObjectHandle object);
// The component's field names, trimmed of spaces and tabs, empty ones left out.
// A listing the host refuses is taken again whole; a second refusal raises
// HostRefusal.
std::unordered_set<std::string> LightingDeviceDataFieldNames(VWSdk::ILightingDeviceData& data);

}  // namespace RGSync
