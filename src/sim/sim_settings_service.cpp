/*
 * Looks up and stores saved settings in the two-level map of the shared state, by category and
 * then by name, and has each real change written to the settings file.
 */
#include "sim/sim_services.h"
#include "sim/sim_utf8.h"

namespace VWSim {

std::optional<std::string> SimSettingsService::ReadSavedSetting(const std::string& category,
                                                                const std::string& name) {
    // The index operator would add an empty category on a mere read, so find is used.
    auto category_it = state_.settings.find(category);
    if (category_it == state_.settings.end()) return std::nullopt;
    auto it = category_it->second.find(name);
    if (it == category_it->second.end()) return std::nullopt;
    return it->second;
}

void SimSettingsService::WriteSavedSetting(const std::string& category, const std::string& name,
                                           const std::string& value) {
    // The host keeps text; bytes that are not UTF-8 cannot become host text.
    if (!IsWellFormedUtf8(category) || !IsWellFormedUtf8(name) || !IsWellFormedUtf8(value)) {
        throw VWSdk::HostError("A saved setting must be UTF-8 text.");
    }
    // The call leaves an existing value alone, so an equal one can return before the file is
    // rewritten.
    auto [stored, added] = state_.settings[category].try_emplace(name, value);
    if (!added) {
        if (stored->second == value) return;
        stored->second = value;
    }
    state_.NoteChange();
    state_.SaveSettingsFile();
}

}  // namespace VWSim
