/*
 * Serves a menu command's texts to the host. The title, category, help and sub-item getters go
 * through LoadText, which looks the key up in the module's string tables on each call and turns a
 * failure into an empty text.
 */
#include "sdk/extension_bases.h"

#include "sdk/module_entry.h"
#include "sdk/string_resources.h"

namespace VWSdk {

// The chunks are copied, but the character pointers inside them and the definition are not, so
// those strings must outlive the command.
VWExtensionMenu::VWExtensionMenu(IHostCallback* host_callback, const MenuDefinition& definition,
                                 std::span<const MenuChunk> chunks)
    : host_callback_(host_callback), definition_(definition), chunks_(chunks.begin(), chunks.end()) {}

std::string VWExtensionMenu::GetTitle() { return LoadText(definition_.title); }

std::string VWExtensionMenu::GetCategory() { return LoadText(definition_.category); }

std::string VWExtensionMenu::GetHelpText() { return LoadText(definition_.help_text); }

std::string VWExtensionMenu::GetHelpIdOverride() {
    // Building a std::string from a null pointer is undefined, hence the test first.
    return definition_.help_id_override == nullptr ? std::string() : std::string(definition_.help_id_override);
}

std::string VWExtensionMenu::GetMenuChunkTitle(size_t index) {
    return index < chunks_.size() ? LoadText(chunks_[index].title) : std::string();
}

std::string VWExtensionMenu::LoadText(const ResourceRef& reference) const {
    if (host_callback_ == nullptr || reference.set == nullptr || reference.key == nullptr) return {};
    // The host reads these texts while it builds its menus: a failure shows
    // an empty text rather than reaching the host.
    try {
        const std::string root = host_callback_->ResourceRoot();
        return LoadResourceString(root, ModuleResourceFolder(), reference.set, reference.key)
            .value_or(std::string());
    } catch (...) {
        return {};
    }
}

}  // namespace VWSdk
