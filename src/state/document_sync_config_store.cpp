#include "state/document_sync_config_store.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "state/connection_blob.h"
#include "state/field_tables.h"
#include "state/fixture_state_shards.h"
#include "state/fixture_states.h"
#include "state/identity_hash.h"
#include "state/setting_keys.h"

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

// Every operation asks the host for the drawing's identity once and files all
// of its per-document keys under that answer: asked afresh for each key, one
// refused answer would mix another drawing's settings (those of the untitled
// identity) into this drawing's record.
std::optional<std::string> ReadDocumentSetting(IVWHost& host, const std::string& identity,
                                               const std::string& name) {
    return host.ReadSetting(MakeDocumentSettingKey(identity, name));
}

// The stored texts of the table whose "fixture_states" setting holds `main`:
// the shards it names, when it is an index (a missing shard reads as empty).
StoredFixtureStateTexts ReadFixtureStateTexts(IVWHost& host, const std::string& identity, std::string main) {
    StoredFixtureStateTexts texts;
    if (const std::optional<FixtureStateIndex> index = ParseFixtureStateIndex(main)) {
        texts.shards.reserve(index->shard_count);
        for (size_t shard = 0; shard < index->shard_count; ++shard)
            texts.shards.push_back(
                ReadDocumentSetting(host, identity, FixtureStateShardName(shard)).value_or(""));
    }
    texts.main = std::move(main);
    return texts;
}

// The number of shards the stored table has (0: one setting).
size_t StoredShardCount(const std::optional<std::string>& main) {
    if (!main) return 0;
    const std::optional<FixtureStateIndex> index = ParseFixtureStateIndex(*main);
    return index ? index->shard_count : 0;
}

// Shards that no index names may follow the stored table's: shards written
// ahead for a result whose save never came (see WriteFixtureStateShardAhead).
// They are written from shard 0 on and are never empty, so they are the
// non-empty shards from `first` on. Calls `clear` with the name of each.
template <class Clear>
void ClearShardsNamedByNoIndex(IVWHost& host, const std::string& identity, size_t first, const Clear& clear) {
    for (size_t shard = first;; ++shard) {
        const std::string name = FixtureStateShardName(shard);
        const std::optional<std::string> text = ReadDocumentSetting(host, identity, name);
        if (!text || text->empty()) return;
        clear(name);
    }
}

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

// Which of the stored tables a load reads.
enum class StoredTables { All, AllButFixtureStates, None };

// What an observing run's load reads of the table (see
// LoadDocumentSyncConfigWithFixtureStateTexts).
struct FixtureStateTextRequest {
    std::string_view known_main;
    std::optional<FixtureStatesReading>* reading;
};

DocumentSyncConfig LoadConfig(IVWHost& host, StoredTables tables,
                              const FixtureStateTextRequest* fixture_states_request = nullptr) {
    DocumentSyncConfig config;
    config.document_identity = host.GetDocumentIdentity();
    const std::string& identity = config.document_identity;

    const bool settings_connection =
        TakeConnectionBlob(ReadDocumentSetting(host, identity, kConfigBlob), config);

    if (std::optional<std::string> guid = host.ReadDocumentValue(kDocumentGuid)) {
        config.document_guid = std::move(*guid);
    }
    if (std::optional<std::string> last = host.ReadDocumentValue(kLastDocumentIdentity)) {
        config.last_document_identity = std::move(*last);
    }

    // No complete connection filed under this identity: the drawing was copied,
    // moved or renamed if it still carries its own connection. It then starts
    // disabled, without the cursor and tables of whatever document it was.
    if (!settings_connection && TakeConnectionBlob(host.ReadDocumentValue(kConfigBlob), config)) {
        config.loaded_from_document = true;
        config.enabled = false;
        return config;
    }

    if (std::optional<std::string> cursor = ReadDocumentSetting(host, identity, kCursor)) {
        config.cursor = std::move(*cursor);
    }
    if (std::optional<std::string> enabled = ReadDocumentSetting(host, identity, kEnabled)) {
        config.enabled = IsEnabledText(*enabled);
    }
    if (tables == StoredTables::None) return config;
    if (fixture_states_request != nullptr) {
        FixtureStatesReading& reading = fixture_states_request->reading->emplace();
        std::string main = ReadDocumentSetting(host, identity, kFixtureStates).value_or("");
        reading.unchanged = main == fixture_states_request->known_main;
        if (!reading.unchanged) reading.texts = ReadFixtureStateTexts(host, identity, std::move(main));
    } else if (std::optional<std::string> states = tables == StoredTables::All
                                                       ? ReadDocumentSetting(host, identity, kFixtureStates)
                                                       : std::nullopt) {
        StoredFixtureStates read =
            ReadStoredFixtureStates(ReadFixtureStateTexts(host, identity, std::move(*states)));
        config.fixture_states = std::move(read.table);
        config.fixture_states_unreadable = read.unreadable;
    }
    if (std::optional<std::string> mapping = ReadDocumentSetting(host, identity, kFieldMapping)) {
        config.vw_field_mapping = ParseFieldMapping(*mapping);
    }
    if (std::optional<std::string> known = ReadDocumentSetting(host, identity, kKnownFields)) {
        config.vw_known_fields = ParseKnownFields(*known);
    }
    config.vw_version = kStoredVwVersion;
    return config;
}

// Replaces stored values so that a failure part way leaves the previously
// stored configuration in place: every value's stored text is read before it
// is replaced (a value that already holds the text is not written again), and
// when a write fails, the values written before it get their previous texts
// back, newest first, before the failure goes on to the caller.
class StoredValueWriter {
public:
    StoredValueWriter(IVWHost& host, std::string identity) : host_(host), identity_(std::move(identity)) {}
    StoredValueWriter(const StoredValueWriter&) = delete;
    StoredValueWriter& operator=(const StoredValueWriter&) = delete;
    ~StoredValueWriter() {
        if (!committed_) RollBack();
    }

    void Setting(const std::string& name, const std::string& text) {
        std::string key = MakeDocumentSettingKey(identity_, name);
        std::optional<std::string> previous = host_.ReadSetting(key);
        WriteSettingOver(std::move(key), text, std::move(previous));
    }

    // Setting for a value whose stored text the caller has just read.
    void SettingReadAs(const std::string& name, const std::string& text, std::optional<std::string> previous) {
        WriteSettingOver(MakeDocumentSettingKey(identity_, name), text, std::move(previous));
    }

    // Clears a setting that exists.
    void ClearSetting(const std::string& name) {
        std::string key = MakeDocumentSettingKey(identity_, name);
        std::optional<std::string> previous = host_.ReadSetting(key);
        if (!previous) return;
        host_.ClearSetting(key);
        written_.push_back({Store::Setting, std::move(key), std::move(previous)});
    }

    void DocumentValue(const char* name, const std::string& text) {
        std::optional<std::string> previous = host_.ReadDocumentValue(name);
        if (previous && *previous == text) return;
        host_.WriteDocumentValue(name, text);
        written_.push_back({Store::Drawing, name, std::move(previous)});
    }

    void Commit() { committed_ = true; }
    const std::string& Identity() const { return identity_; }

private:
    void WriteSettingOver(std::string key, const std::string& text, std::optional<std::string> previous) {
        if (previous && *previous == text) return;
        host_.WriteSetting(key, text);
        written_.push_back({Store::Setting, std::move(key), std::move(previous)});
    }

    enum class Store { Setting, Drawing };
    struct Written {
        Store store;
        std::string key;
        std::optional<std::string> previous;  // absent: the value did not exist
    };

    void RollBack() noexcept {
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
                    host_.WriteDocumentValue(it->key, text);
                }
            } catch (...) {
                // The store refuses even the old text; the others are still put back.
            }
        }
    }

    IVWHost& host_;
    const std::string identity_;
    std::vector<Written> written_;
    bool committed_ = false;
};

// Writes the table's shards and then its "fixture_states" setting, and
// clears the shards of a larger stored table that the new one no longer has.
// With a rewrite whose table is the one stored, only the shards it lists are
// written; otherwise every shard is (each only when its text differs).
void WriteFixtureStates(IVWHost& host, StoredValueWriter& writer, const StoredFixtureStateTexts& texts,
                        const FixtureStateRewrite* rewrite) {
    std::optional<std::string> stored_main = ReadDocumentSetting(host, writer.Identity(), kFixtureStates);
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

// fixture_states: the table's texts to store, or null to leave the stored
// table as it is.
void SaveConfig(IVWHost& host, DocumentSyncConfig config, const StoredFixtureStateTexts* fixture_states,
                const FixtureStateRewrite* rewrite = nullptr) {
    // The record is filed under the identity it was loaded under (the caller
    // checked, in the same callback, that the drawing still has it); only a
    // record made without a load asks the host.
    const std::string identity =
        config.document_identity.empty() ? host.GetDocumentIdentity() : config.document_identity;
    if (config.document_guid.empty()) config.document_guid = MakeDocumentGuid(identity);
    config.last_document_identity = identity;
    const std::string blob = EncodeConnectionBlob(config.base_url, config.show_id, config.api_key);

    // The drawing's copy first, then the settings with the connection blob
    // last: the loader reads the other settings of a document only once its
    // blob is there, so a first save that fails part way (and could not be
    // put back) still leaves no half-made configuration behind.
    StoredValueWriter writer(host, identity);
    writer.DocumentValue(kDocumentGuid, config.document_guid);
    writer.DocumentValue(kLastDocumentIdentity, identity);
    writer.DocumentValue(kPortableVersion, kStoredPortableVersion);
    writer.DocumentValue(kConfigBlob, blob);

    if (fixture_states != nullptr) WriteFixtureStates(host, writer, *fixture_states, rewrite);
    writer.Setting(kFieldMapping, FormatFieldMapping(config.vw_field_mapping));
    writer.Setting(kKnownFields, FormatKnownFields(config.vw_known_fields));
    writer.Setting(kVwVersion, kStoredVwVersion);
    writer.Setting(kCursor, config.cursor);
    writer.Setting(kEnabled, config.enabled ? "true" : "false");
    writer.Setting(kConfigBlob, blob);
    writer.Commit();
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

DocumentSyncConfig LoadDocumentSyncConfigWithFixtureStateTexts(IVWHost& host, std::string_view known_main,
                                                              std::optional<FixtureStatesReading>& reading) {
    reading.reset();
    const FixtureStateTextRequest request{known_main, &reading};
    return LoadConfig(host, StoredTables::AllButFixtureStates, &request);
}

DocumentSyncConfig LoadDocumentSyncConfig(IVWHost& host) {
    return LoadConfig(host, StoredTables::All);
}

DocumentSyncConfig LoadDocumentSyncConfigWithoutTables(IVWHost& host) {
    return LoadConfig(host, StoredTables::None);
}

DocumentSyncConfig LoadDocumentSyncConfigWithoutFixtureStates(IVWHost& host) {
    return LoadConfig(host, StoredTables::AllButFixtureStates);
}

void SaveDocumentSyncConfig(IVWHost& host, DocumentSyncConfig config) {
    if (config.document_identity.empty()) config.document_identity = host.GetDocumentIdentity();
    const size_t stored_count =
        StoredShardCount(ReadDocumentSetting(host, config.document_identity, kFixtureStates));
    const StoredFixtureStateTexts texts = FormatStoredFixtureStates(config.fixture_states, stored_count);
    SaveConfig(host, std::move(config), &texts);
}

void SaveDocumentSyncConfigWithFixtureStateTexts(IVWHost& host, DocumentSyncConfig config,
                                                 const StoredFixtureStateTexts& fixture_states,
                                                 const FixtureStateRewrite& rewrite) {
    SaveConfig(host, std::move(config), &fixture_states, &rewrite);
}

std::optional<std::string> StoredFixtureStatesNamingNoShard(IVWHost& host,
                                                            const std::string& document_identity) {
    std::optional<std::string> main = ReadDocumentSetting(host, document_identity, kFixtureStates);
    if (StoredShardCount(main) > 0) return std::nullopt;
    return main.value_or(std::string());
}

void WriteFixtureStateShardAhead(IVWHost& host, const std::string& document_identity, size_t shard,
                                 const std::string& text) {
    const std::string key = MakeDocumentSettingKey(document_identity, FixtureStateShardName(shard));
    const std::optional<std::string> stored = host.ReadSetting(key);
    if (!stored || *stored != text) host.WriteSetting(key, text);
}

void SaveDocumentSyncConfigWithoutFixtureStates(IVWHost& host, DocumentSyncConfig config) {
    SaveConfig(host, std::move(config), nullptr);
}

void ResetDocumentSyncConfig(IVWHost& host, const std::string& identity) {
    const char* const kept_names[] = {kDocumentGuid, kLastDocumentIdentity, kPortableVersion};
    std::optional<std::string> kept_values[std::size(kept_names)];
    for (size_t i = 0; i < std::size(kept_names); ++i) kept_values[i] = host.ReadDocumentValue(kept_names[i]);

    const size_t shard_count = StoredShardCount(ReadDocumentSetting(host, identity, kFixtureStates));
    for (const char* name :
         {kConfigBlob, kCursor, kEnabled, kFixtureStates, kFieldMapping, kKnownFields, kVwVersion}) {
        host.ClearSetting(MakeDocumentSettingKey(identity, name));
    }
    for (size_t shard = 0; shard < shard_count; ++shard)
        host.ClearSetting(MakeDocumentSettingKey(identity, FixtureStateShardName(shard)));
    ClearShardsNamedByNoIndex(host, identity, shard_count, [&](const std::string& name) {
        host.ClearSetting(MakeDocumentSettingKey(identity, name));
    });
    host.ClearDocumentValues();

    for (size_t i = 0; i < std::size(kept_names); ++i) {
        if (kept_values[i] && !kept_values[i]->empty())
            host.WriteDocumentValue(kept_names[i], *kept_values[i]);
    }
}

}  // namespace RGSync
