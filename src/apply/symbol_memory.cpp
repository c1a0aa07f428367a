/*
 * Maps a fixture type to a saved symbol name; reading and writing build the key through the same
 * function, so they cannot drift apart.
 */
#include "apply/symbol_memory.h"

namespace RGSync {

std::string FixtureSymbolSettingKey(const std::string& document_binding, const std::string& fixture_type) {
    // Type "Wash" gives "fixture_symbol:Wash" followed by the binding.
    return kFixtureSymbolSettingPrefix + fixture_type + document_binding;
}

std::optional<std::string> ReadRememberedSymbol(const SymbolMemory& memory, const std::string& fixture_type) {
    return memory.settings->ReadSetting(FixtureSymbolSettingKey(memory.document_binding, fixture_type));
}

void RememberFixtureSymbol(const SymbolMemory& memory, const std::string& fixture_type, const std::string& symbol) {
    memory.settings->WriteSetting(FixtureSymbolSettingKey(memory.document_binding, fixture_type), symbol);
}

}  // namespace RGSync
