/*
 * Replaces stored values as a group that is undone unless committed. Each method compares or reads
 * the earlier text, changes the host's store and then records the change in written_. The
 * destructor walks that record backwards when Commit was not called, whether the scope ended by an
 * exception or an early return.
 */
#include "state/stored_value_writer.h"

#include <utility>

#include "state/setting_keys.h"

namespace RGSync {

StoredValueWriter::~StoredValueWriter() {
    if (!committed_) RollBack();
}

void StoredValueWriter::Setting(const std::string& name, const std::string& text) {
    std::string key = MakeDocumentSettingKey(identity_, name);
    std::optional<std::string> previous = host_.ReadSetting(key);
    WriteSettingOver(std::move(key), text, std::move(previous));
}

void StoredValueWriter::SettingReadAs(const std::string& name, const std::string& text,
                                      std::optional<std::string> previous) {
    // The caller's text decides both whether the write is skipped and what a rollback restores, so
    // it must be current.
    WriteSettingOver(MakeDocumentSettingKey(identity_, name), text, std::move(previous));
}

void StoredValueWriter::ClearSetting(const std::string& name) {
    std::string key = MakeDocumentSettingKey(identity_, name);
    std::optional<std::string> previous = host_.ReadSetting(key);
    if (!previous) return;
    host_.ClearSetting(key);
    written_.push_back({Store::Setting, std::move(key), std::move(previous)});
}

void StoredValueWriter::DocumentValue(const char* name, const std::string& text) {
    std::optional<std::string> previous = host_.ReadDocumentValue(name);
    if (previous && *previous == text) return;
    host_.WriteDocumentValue(name, text);
    written_.push_back({Store::Drawing, name, std::move(previous)});
}

void StoredValueWriter::WriteSettingOver(std::string key, const std::string& text,
                                         std::optional<std::string> previous) {
    // An absent value is written even when the new text is empty.
    if (previous && *previous == text) return;
    host_.WriteSetting(key, text);
    // Recorded only after the write returns, so a write that throws adds no entry.
    written_.push_back({Store::Setting, std::move(key), std::move(previous)});
}

void StoredValueWriter::RollBack() noexcept {
    // Newest first matters when one key is written twice: A to B to C records A, then B, and
    // undoing restores B, then A.
    for (auto it = written_.rbegin(); it != written_.rend(); ++it) {
        try {
            const std::string text = it->previous.value_or(std::string());
            if (it->store == Store::Setting) {
                if (it->previous) {
                    host_.WriteSetting(it->key, text);
                } else {
                    host_.ClearSetting(it->key);
                }
            } else {
                // A drawing value that was absent before is set to empty text, not removed.
                host_.WriteDocumentValue(it->key, text);
            }
        } catch (...) {
            // The store refuses even the old text; the others are still put back.
        }
    }
}

}  // namespace RGSync
