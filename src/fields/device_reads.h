#pragma once

// Reads of a Lighting Device that extraction and the apply engine share: its
// portable identity record and its Lighting Device data component.

#include <string>
#include <unordered_set>

#include "sdk/host.h"

namespace RGSync {

// The desktop app's portable identity of a fixture is kept on the Lighting
// Device in a record of this format, in this text field.
inline constexpr const char* kFixtureIdentityFormatName = "__Rigbinder Fixture Identity";
inline constexpr const char* kFixtureSyncIdField = "Fixture Sync ID";

// The object's identity with spaces and tabs trimmed; empty for no object, an
// object without the record, or any host error. Never throws.
std::string ReadFixtureIdentity(VWSdk::IHost& host, VWSdk::ObjectHandle object);

// The Lighting Device data component attached to the object, or empty when
// the host offers none or it does not serve that object.
VWSdk::ComponentPtr<VWSdk::ILightingDeviceData> AcquireLightingDeviceData(VWSdk::IHost& host,
                                                                          VWSdk::ObjectHandle object);
// The component's field names, trimmed of spaces and tabs, empty ones left out.
// A host error ends the listing with the names gathered so far.
std::unordered_set<std::string> LightingDeviceDataFieldNames(VWSdk::ILightingDeviceData& data);

}  // namespace RGSync
