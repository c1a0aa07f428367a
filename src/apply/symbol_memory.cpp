#include "apply/symbol_memory.h"

#include "state/document_scope.h"

namespace RGSync {

std::string FixtureSymbolSettingKey(IVWHost& settings, const std::string& fixture_type) {
    // The key needs only the connection and identity values, which the load
    // without tables reads exactly as the full load does, at a cost that does
    // not grow with the drawing's fixture states.
    return DocumentScope(settings).BindingKey(kFixtureSymbolSettingPrefix + fixture_type);
}

std::optional<std::string> ReadRememberedSymbol(IVWHost& settings, const std::string& fixture_type) {
    return settings.ReadSetting(FixtureSymbolSettingKey(settings, fixture_type));
}

void RememberFixtureSymbol(IVWHost& settings, const std::string& fixture_type, const std::string& symbol) {
    settings.WriteSetting(FixtureSymbolSettingKey(settings, fixture_type), symbol);
}

}  // namespace RGSync
