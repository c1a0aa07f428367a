#pragma once

// The symbol last used for a fixture type, remembered per document and
// connection in the application's saved settings (not in the drawing) under
// the binding-scoped key of "fixture_symbol:" + the fixture type.

#include <optional>
#include <string>

#include "host/ivw_host.h"

namespace RGSync {

inline constexpr const char* kFixtureSymbolSettingPrefix = "fixture_symbol:";

// The settings key for a fixture type, built from the active document's
// configuration as it is stored now.
std::string FixtureSymbolSettingKey(IVWHost& settings, const std::string& fixture_type);

std::optional<std::string> ReadRememberedSymbol(IVWHost& settings, const std::string& fixture_type);
void RememberFixtureSymbol(IVWHost& settings, const std::string& fixture_type, const std::string& symbol);

}  // namespace RGSync
