#pragma once

// The symbol last used for a fixture type, remembered per document and
// connection in the application's saved settings (not in the drawing) under
// the binding-scoped key of "fixture_symbol:" + the fixture type.

#include <optional>
#include <string>

#include "host/ivw_host.h"

namespace RGSync {

inline constexpr const char* kFixtureSymbolSettingPrefix = "fixture_symbol:";

// The memory of the document applied to: the saved settings that hold it and
// the ending of the document's binding-scoped keys (BindingKeySuffix), which
// the caller made from the document scope of its callback.
struct SymbolMemory {
    IVWHost* settings = nullptr;  // never null in a memory given to an apply
    std::string document_binding;
};

// The settings key for a fixture type.
std::string FixtureSymbolSettingKey(const std::string& document_binding, const std::string& fixture_type);

std::optional<std::string> ReadRememberedSymbol(const SymbolMemory& memory, const std::string& fixture_type);
void RememberFixtureSymbol(const SymbolMemory& memory, const std::string& fixture_type, const std::string& symbol);

}  // namespace RGSync
