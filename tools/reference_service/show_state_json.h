#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "reference_service/show_model.h"

namespace RGSync::Reference {

// The show as a JSON document, for tests and scripts to check:
//   {"show_id", "field_mapping": {key: field},
//    "fixtures": [{"fixture_id", "vectorworks_uid", "rigbinder_fixture_id",
//                  "symbol_name", "pending_creation", "fields": {field: value}}],
//    "instructions": [{"instruction_id", "operation", "fixture_id",
//                      "vectorworks_uid", "rigbinder_fixture_id", "symbol_name",
//                      "field_keys", "values", "state", "pull_count", "status",
//                      "message", "created_vectorworks_uid",
//                      "fields": [{"vw_field", "status", "value",
//                                  "observed_value" (when reported), "message"}]}],
//    "counters": {"handshakes", "observations", ...}}
// The API key is not part of it.
nlohmann::json ShowStateJson(const ReferenceShow& show, const std::string& show_id);

// Writes the document to a temporary file beside `path` and renames it into
// place, so that a reader never sees half a file. False with `error` set when
// that fails.
bool WriteShowStateFile(const std::string& path, const nlohmann::json& state, std::string& error);

}  // namespace RGSync::Reference
