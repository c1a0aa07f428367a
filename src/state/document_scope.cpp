#include "state/document_scope.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "state/connection_blob.h"
#include "state/field_tables.h"
#include "state/fixture_states.h"
#include "state/identity_hash.h"
#include "state/setting_keys.h"
#include "state/stored_value_writer.h"

namespace RGSync {
namespace {

// Names of the stored values (settings keys are made per document from them;
// the drawing's data block uses them as they are).
constexpr const char* kConfigBlob = "config_blob";
constexpr const char* kCursor = "cursor";
constexpr const char* kEnabled = "enabled";
constexpr const char* kFixtureStates = "fixture_states";
constexpr const char* kFieldMapping = "vw_field_mapping";
constexpr const char* kKnownFields = "vw_known_fields";
constexpr const char* kVwVersion = "vw_version";
constexpr const char* kDocumentGuid = "document_guid";
constexpr const char* kLastDocumentIdentity = "last_document_identity";
constexpr const char* kPortableVersion = "portable_version";

constexpr const char* kStoredVwVersion = "2027";
constexpr const char* kStoredPortableVersion = "1";

bool IsEnabledText(const std::string& text) {
    return text == "1" || text == "true" || text == "on" || text == "yes";
}

// Copies a well-formed blob's strings into the record (even an incomplete
// triple) and tells whether the connection is complete.
bool TakeConnectionBlob(const std::optional<std::string>& blob, DocumentSyncConfig& config) {
    if (!blob) return false;
    std::optional<ConnectionSettings> connection = ParseConnectionBlob(*blob);
    if (!connection) return false;
    config.base_url = std::move(connection->base_url);
    config.show_id = std::move(connection->show_id);
    config.api_key = std::move(connection->api_key);
    return HasCompleteConnection(config);
}

// The number of shards the stored table has (0: one setting).
size_t StoredShardCount(const std::optional<std::string>& main) {
    if (!main) return 0;
    const std::optional<FixtureStateIndex> index = ParseFixtureStateIndex(*main);
    return index ? index->shard_count : 0;
}

std::optional<std::string> ReadSettingOf(IVWHost& host, const std::string& identity, const std::string& name) {
    return host.ReadSetting(MakeDocumentSettingKey(identity, name));
}

// The stored texts of the table whose "fixture_states" setting holds `main`:
// the shards it names, when it is an index (a missing shard reads as empty).
StoredFixtureStateTexts ReadFixtureStateTexts(IVWHost& host, const std::string& identity, std::string main) {
    StoredFixtureStateTexts texts;
    if (const std::optional<FixtureStateIndex> index = ParseFixtureStateIndex(main)) {
        texts.shards.reserve(index->shard_count);
        for (size_t shard = 0; shard < index->shard_count; ++shard)
            texts.shards.push_back(ReadSettingOf(host, identity, FixtureStateShardName(shard)).value_or(""));
    }
    texts.main = std::move(main);
    return texts;
}

// Shards that no index names may follow the stored table's: shards written
// ahead for a result whose save never came (see WriteFixtureStateShardAhead).
// They are written from shard 0 on and are never empty, so they are the
// non-empty shards from `first` on. Calls `clear` with the name of each.
template <class Clear>
void ClearShardsNamedByNoIndex(IVWHost& host, const std::string& identity, size_t first, const Clear& clear) {
    for (size_t shard = first;; ++shard) {
        const std::string name = FixtureStateShardName(shard);
        const std::optional<std::string> text = ReadSettingOf(host, identity, name);
        if (!text || text->empty()) return;
        clear(name);
    }
}

// Writes the table's shards and then its "fixture_states" setting, and
// clears the shards of a larger stored table that the new one no longer has.
// With a rewrite whose table is the one stored, only the shards it lists are
// written; otherwise every shard is (each only when its text differs).
void WriteFixtureStates(IVWHost& host, StoredValueWriter& writer, const StoredFixtureStateTexts& texts,
                        const FixtureStateRewrite* rewrite) {
    std::optional<std::string> stored_main = ReadSettingOf(host, writer.Identity(), kFixtureStates);
    const size_t stored_count = StoredShardCount(stored_main);
    const bool only_listed = rewrite != nullptr && stored_main && *stored_main == rewrite->over_main &&
                             stored_count == texts.shards.size();
    const bool stored_ahead = rewrite != nullptr && rewrite->shards_stored && stored_count == 0 &&
                              stored_main.value_or(std::string()) == rewrite->over_main;
    if (stored_ahead) {
        // Every shard holds its text already.
    } else if (only_listed) {
        for (const size_t shard : rewrite->shards) {
            if (shard < texts.shards.size()) writer.Setting(FixtureStateShardName(shard), texts.shards[shard]);
        }
    } else {
        for (size_t shard = 0; shard < texts.shards.size(); ++shard)
            writer.Setting(FixtureStateShardName(shard), texts.shards[shard]);
    }
    for (size_t shard = texts.shards.size(); shard < stored_count; ++shard)
        writer.ClearSetting(FixtureStateShardName(shard));
    // Only the save of a run's result clears shards that no index names: while
    // a result waits to be collected, the shards written ahead for it are not
    // orphans, and a menu command's save may come meanwhile.
    if (rewrite != nullptr) {
        ClearShardsNamedByNoIndex(host, writer.Identity(), std::max(texts.shards.size(), stored_count),
                                  [&](const std::string& name) { writer.ClearSetting(name); });
    }
    writer.SettingReadAs(kFixtureStates, texts.main, std::move(stored_main));
}

}  // namespace

StoredFixtureStates ReadStoredFixtureStates(const StoredFixtureStateTexts& texts) {
    // A damaged table must not keep the document from syncing: it loads
    // empty and flagged, and the next save rewrites it.
    StoredFixtureStates read;
    try {
        read.table = ParseStoredFixtureStateTexts(texts);
    } catch (const std::invalid_argument&) {
        read.unreadable = true;
    } catch (const std::out_of_range&) {
        read.unreadable = true;
    }
    return read;
}

DocumentScope::DocumentScope(IVWHost& host) : host_(host) {
    record_.document_identity = host_.GetDocumentIdentity();
    Load();
}

DocumentScope::DocumentScope(IVWHost& host, std::string identity) : host_(host) {
    record_.document_identity = std::move(identity);
    Load();
}

void DocumentScope::Load() {
    const std::string& identity = record_.document_identity;

    const std::optional<std::string> settings_blob = ReadSettingOf(host_, identity, kConfigBlob);
    const bool settings_connection = TakeConnectionBlob(settings_blob, record_);
    if (std::optional<std::string> guid = host_.ReadDocumentValue(kDocumentGuid)) {
        record_.document_guid = std::move(*guid);
    }
    if (std::optional<std::string> last = host_.ReadDocumentValue(kLastDocumentIdentity)) {
        record_.last_document_identity = std::move(*last);
    }
    if (!record_.last_document_identity.empty() && !SameIdentity(record_.last_document_identity, identity)) {
        moved_from_ = record_.last_document_identity;
    }

    if (settings_blob && !settings_blob->empty()) {
        // Settings stored before the guid was filed with them are taken as
        // the drawing's own, as they always were.
        const std::string settings_guid = ReadSettingOf(host_, identity, kDocumentGuid).value_or("");
        const bool another_drawing =
            record_.document_guid.empty() || (!settings_guid.empty() && settings_guid != record_.document_guid);
        own_settings_ = !another_drawing && moved_from_.empty();
    }
    if (!own_settings_) {
        record_.base_url.clear();
        record_.show_id.clear();
        record_.api_key.clear();
    }

    // No complete connection of its own under this identity: the drawing was
    // copied, moved or renamed if it still carries its own connection. It
    // then starts disabled, without the cursor and tables of whatever
    // document it was.
    if (!(own_settings_ && settings_connection) &&
        TakeConnectionBlob(host_.ReadDocumentValue(kConfigBlob), record_)) {
        record_.loaded_from_document = true;
        record_.enabled = false;
    }
    tables_stored_ = own_settings_ && !record_.loaded_from_document;
    if (!tables_stored_) {
        field_tables_read_ = true;
        fixture_states_read_ = true;
        return;
    }
    if (std::optional<std::string> cursor = ReadOwnSetting(kCursor)) record_.cursor = std::move(*cursor);
    if (std::optional<std::string> enabled = ReadOwnSetting(kEnabled)) record_.enabled = IsEnabledText(*enabled);
}

std::optional<std::string> DocumentScope::ReadOwnSetting(const std::string& name) const {
    return ReadSettingOf(host_, record_.document_identity, name);
}

std::string DocumentScope::DocumentKey(const std::string& name) const {
    return MakeDocumentSettingKey(record_.document_identity, name);
}

std::string DocumentScope::BindingKey(const std::string& prefix) const {
    return MakeBindingSettingKey(record_, prefix);
}

std::string DocumentScope::BindingSuffix() const {
    return BindingKeySuffix(Binding());
}

const DocumentSyncConfig& DocumentScope::WithFieldTables() {
    if (field_tables_read_) return record_;
    if (std::optional<std::string> mapping = ReadOwnSetting(kFieldMapping)) {
        record_.vw_field_mapping = ParseFieldMapping(*mapping);
    }
    if (std::optional<std::string> known = ReadOwnSetting(kKnownFields)) {
        record_.vw_known_fields = ParseKnownFields(*known);
    }
    field_tables_read_ = true;
    return record_;
}

const DocumentSyncConfig& DocumentScope::WithAllTables() {
    if (!fixture_states_read_) {
        if (std::optional<std::string> states = ReadOwnSetting(kFixtureStates)) {
            StoredFixtureStates read =
                ReadStoredFixtureStates(ReadFixtureStateTexts(host_, Identity(), std::move(*states)));
            record_.fixture_states = std::move(read.table);
            record_.fixture_states_unreadable = read.unreadable;
        }
        fixture_states_read_ = true;
    }
    return WithFieldTables();
}

DocumentSyncConfig DocumentScope::TakeWithAllTables() {
    WithAllTables();
    return std::exchange(record_, DocumentSyncConfig{});
}

std::optional<FixtureStatesReading> DocumentScope::FixtureStateTexts(std::string_view known_main) {
    if (!tables_stored_) return std::nullopt;
    FixtureStatesReading reading;
    std::string main = ReadOwnSetting(kFixtureStates).value_or("");
    reading.unchanged = main == known_main;
    if (!reading.unchanged) reading.texts = ReadFixtureStateTexts(host_, Identity(), std::move(main));
    return reading;
}

void DocumentScope::Store(const DocumentSyncConfig& config, const TablesToStore& tables) {
    const std::string& identity = record_.document_identity;
    // A record made without a load keeps the drawing's document_guid; only
    // a drawing that has none gets a new one.
    const std::string guid = !config.document_guid.empty() ? config.document_guid
                             : !record_.document_guid.empty() ? record_.document_guid
                                                              : MakeDocumentGuid(identity);
    const std::string blob = EncodeConnectionBlob(config.base_url, config.show_id, config.api_key);
    // A record with no stored tables of its own has empty ones: they replace
    // whatever another drawing, or this one under an older name, left there.
    const bool store_empty_tables = !tables_stored_;
    const bool field_tables = tables.field_tables || store_empty_tables;

    // The drawing's copy first, then the settings with the connection blob
    // last: the loader reads the other settings of a document only once its
    // blob is there, so a first save that fails part way (and could not be
    // put back) still leaves no half-made configuration behind.
    StoredValueWriter writer(host_, identity);
    writer.DocumentValue(kDocumentGuid, guid);
    writer.DocumentValue(kLastDocumentIdentity, identity);
    writer.DocumentValue(kPortableVersion, kStoredPortableVersion);
    writer.DocumentValue(kConfigBlob, blob);
    if (tables.fixture_states != nullptr) {
        WriteFixtureStates(host_, writer, *tables.fixture_states, tables.rewrite);
    } else if (store_empty_tables) {
        const size_t stored_count = StoredShardCount(ReadOwnSetting(kFixtureStates));
        WriteFixtureStates(host_, writer, FormatStoredFixtureStates({}, stored_count), nullptr);
    }
    if (field_tables) {
        writer.Setting(kFieldMapping, FormatFieldMapping(config.vw_field_mapping));
        writer.Setting(kKnownFields, FormatKnownFields(config.vw_known_fields));
    }
    writer.Setting(kVwVersion, kStoredVwVersion);
    writer.Setting(kCursor, config.cursor);
    writer.Setting(kEnabled, config.enabled ? "true" : "false");
    writer.Setting(kDocumentGuid, guid);
    writer.Setting(kConfigBlob, blob);
    writer.Commit();

    // The record is now what the next load would read.
    if (&config != &record_) {
        record_.base_url = config.base_url;
        record_.show_id = config.show_id;
        record_.api_key = config.api_key;
        record_.cursor = config.cursor;
        record_.enabled = config.enabled;
    }
    record_.document_guid = guid;
    record_.last_document_identity = identity;
    record_.loaded_from_document = false;
    moved_from_.clear();
    own_settings_ = true;
    tables_stored_ = true;
    if (field_tables) {
        if (&config != &record_) {
            record_.vw_field_mapping = config.vw_field_mapping;
            record_.vw_known_fields = config.vw_known_fields;
        }
        field_tables_read_ = true;
    }
    if (tables.fixture_states != nullptr || store_empty_tables) {
        record_.fixture_states.clear();
        record_.fixture_states_unreadable = false;
        fixture_states_read_ = tables.fixture_states == nullptr;
    }
}

void DocumentScope::StoreEnabled(bool enabled) {
    // A drawing with no configuration of its own (the settings filed under
    // its identity are another drawing's, and it carries no connection) has
    // nothing to switch off: a store would replace the other drawing's.
    if (!enabled && !own_settings_ && !record_.loaded_from_document) {
        record_.enabled = false;
        return;
    }
    const bool was = record_.enabled;
    record_.enabled = enabled;
    try {
        Store(record_, {});
    } catch (...) {
        record_.enabled = was;
        throw;
    }
}

void DocumentScope::Reset() {
    const std::string& identity = record_.document_identity;
    const char* const kept_names[] = {kDocumentGuid, kLastDocumentIdentity, kPortableVersion};
    std::optional<std::string> kept_values[std::size(kept_names)];
    for (size_t i = 0; i < std::size(kept_names); ++i) kept_values[i] = host_.ReadDocumentValue(kept_names[i]);

    // Settings filed under the identity that are not the drawing's own
    // belong to another drawing (or to this one under an older name) and
    // stay; only the drawing's own values are erased.
    if (own_settings_) {
        const size_t shard_count = StoredShardCount(ReadOwnSetting(kFixtureStates));
        for (const char* name : {kConfigBlob, kCursor, kEnabled, kFixtureStates, kFieldMapping, kKnownFields,
                                 kVwVersion, kDocumentGuid}) {
            host_.ClearSetting(DocumentKey(name));
        }
        for (size_t shard = 0; shard < shard_count; ++shard) {
            host_.ClearSetting(DocumentKey(FixtureStateShardName(shard)));
        }
        ClearShardsNamedByNoIndex(host_, identity, shard_count,
                                  [&](const std::string& name) { host_.ClearSetting(DocumentKey(name)); });
    }
    host_.ClearDocumentValues();
    for (size_t i = 0; i < std::size(kept_names); ++i) {
        if (kept_values[i] && !kept_values[i]->empty()) host_.WriteDocumentValue(kept_names[i], *kept_values[i]);
    }

    DocumentSyncConfig reset;
    reset.document_identity = identity;
    reset.document_guid = kept_values[0].value_or("");
    reset.last_document_identity = kept_values[1].value_or("");
    record_ = std::move(reset);
    own_settings_ = true;
    tables_stored_ = true;
    field_tables_read_ = true;
    fixture_states_read_ = true;
    moved_from_.clear();
    if (!record_.last_document_identity.empty() && !SameIdentity(record_.last_document_identity, identity)) {
        moved_from_ = record_.last_document_identity;
    }
}

std::optional<std::string> DocumentScope::StoredFixtureStatesNamingNoShard() {
    std::optional<std::string> main = ReadOwnSetting(kFixtureStates);
    if (StoredShardCount(main) > 0) return std::nullopt;
    return main.value_or(std::string());
}

void DocumentScope::WriteFixtureStateShardAhead(size_t shard, const std::string& text) {
    const std::string key = DocumentKey(FixtureStateShardName(shard));
    const std::optional<std::string> stored = host_.ReadSetting(key);
    if (!stored || *stored != text) host_.WriteSetting(key, text);
}

}  // namespace RGSync
