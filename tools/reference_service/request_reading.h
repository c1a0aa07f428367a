#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reference_service/show_records.h"

namespace RGSync::Reference {

// Readers of the plug-in's request bodies. A member that is missing or of
// another type reads as empty (or the given fallback); only a body that is
// not a JSON object is refused, by the caller.

std::string TextMember(const nlohmann::json& body, const char* name);
int64_t IntegerMember(const nlohmann::json& body, const char* name, int64_t fallback);
std::vector<std::string> TextArrayMember(const nlohmann::json& body, const char* name);
// The string members of an object member; members of other types are left out.
FieldValues TextMapMember(const nlohmann::json& body, const char* name);

HandshakeRequest ReadHandshakeRequest(const nlohmann::json& body);
ObservationRequest ReadObservationRequest(const nlohmann::json& body);
// The elements of "acks" that are objects.
std::vector<AckEntry> ReadAckEntries(const nlohmann::json& body);

}  // namespace RGSync::Reference
