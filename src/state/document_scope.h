#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ivw_host.h"
#include "state/document_sync_config.h"
#include "state/fixture_state_shards.h"

namespace RGSync {


// The stored fixture_states texts read the way a full load reads them: a
// table that cannot be read loads empty and flagged.
struct StoredFixtureStates {
    FixtureStateTable table;
    bool unreadable = false;
};
StoredFixtureStates ReadStoredFixtureStates(const StoredFixtureStateTexts& texts);

// What FixtureStateTexts read of the stored table.
struct FixtureStatesReading {
    // The "fixture_states" setting holds the known text: the stored table is
    // the one the caller already holds, and nothing else was read.
    bool unchanged = false;
    StoredFixtureStateTexts texts;  // otherwise the stored texts (absent: empty)
};

// Which shards a save of a run's recorded table writes (see Store). With
// shards_stored, every shard was written ahead (WriteFixtureStateShardAhead)
// while the stored "fixture_states" setting held over_main, a table of no
// shards ("" for none): as long as it still holds that, no shard is written
// or compared again. Otherwise, when the setting still holds over_main and
// the stored table has as many shards as the new one, only the listed shards
// are written; else every shard is compared and written as needed.
struct FixtureStateRewrite {
    std::string over_main;
    std::vector<size_t> shards;
    bool shards_stored = false;
};

// The tables a Store writes beside the record's other values.
struct TablesToStore {
    bool field_tables = false;  // the record's vw_field_mapping and vw_known_fields
    // Formatted fixture states; null leaves the stored table as it is.
    const StoredFixtureStateTexts* fixture_states = nullptr;
    // With fixture_states: the save of a run's recorded table. Shards that no
    // index names (written ahead for a result whose save never came) are
    // cleared too.
    const FixtureStateRewrite* rewrite = nullptr;
};

// The active document during one host callback. Made at the start of the
// callback, it asks the host for the drawing's identity once and reads the
// configuration without its tables once; every key it gives out is filed
// under that identity (asked afresh for each key, one refused answer would
// mix another drawing's settings into this one's). The tables are read only
// when asked for, and every write goes through Store or Reset, which keep
// the scope's record in step with what was stored.
//
// Which stored settings are the drawing's own: those filed under its identity,
// unless
//  - they belong to another drawing: the drawing's data block holds no
//    document_guid (a new drawing) or another one than the settings were
//    stored with, or
//  - they are older than the drawing: it was stored under another identity
//    since (its last_document_identity names it), as after Save As to a name
//    that was synced before.
// Settings that are not its own are not read. The drawing then loads with its
// own connection as a copy (loaded_from_document, disabled, no cursor and no
// tables), or, when it carries none, as not set up.
//
// A stored fixture_states text that cannot be read (a channel or address
// column that is not a 32-bit integer) loads as an empty table with
// fixture_states_unreadable set; the next save rewrites it.
class DocumentScope {
public:
    explicit DocumentScope(IVWHost& host);
    // The same for a drawing whose identity the caller asked for already in
    // this callback.
    DocumentScope(IVWHost& host, std::string identity);
    DocumentScope(const DocumentScope&) = delete;
    DocumentScope& operator=(const DocumentScope&) = delete;

    IVWHost& Host() const { return host_; }
    const std::string& Identity() const { return record_.document_identity; }
    // The configuration: connection, identity values, cursor and enabled;
    // the tables hold what has been read of them (empty until then).
    const DocumentSyncConfig& Record() const { return record_; }
    DocumentBinding Binding() const { return BindingOf(record_); }
    // The settings key of a per-document value of this drawing.
    std::string DocumentKey(const std::string& name) const;
    // The settings key of a value that belongs to this drawing and its
    // connection ("pending_apply_ack", "fixture_symbol:<type>").
    std::string BindingKey(const std::string& prefix) const;
    // What BindingKey appends to a prefix (BindingKeySuffix).
    std::string BindingSuffix() const;
    // The identity the drawing was last stored under, when it is another
    // than its identity now (empty otherwise).
    const std::string& MovedFrom() const { return moved_from_; }

    // The record with vw_field_mapping and vw_known_fields read.
    const DocumentSyncConfig& WithFieldTables();
    // The record with every table read and parsed.
    const DocumentSyncConfig& WithAllTables();
    // The same, moved out of the scope, which holds an empty record after.
    DocumentSyncConfig TakeWithAllTables();
    // The stored fixture_states texts, unparsed, without the shards when the
    // "fixture_states" setting holds `known_main` (the main text of a table
    // the caller holds). Nothing when the record has no stored tables of its
    // own (a copy, or settings that are not the drawing's).
    std::optional<FixtureStatesReading> FixtureStateTexts(std::string_view known_main);

    // Stores `config` (its identity values aside) as this drawing's
    // configuration: the drawing values document_guid (the drawing's when
    // the record has none, generated when neither has one), last_document_identity, portable_version ("1") and
    // config_blob, then the tables asked for (all of them, empty, when the
    // record had no stored tables of its own), vw_version ("2027"), cursor,
    // enabled, document_guid and, last, config_blob. A value that already
    // holds its text is not written again. When a write throws, the values
    // written before it get their previous texts back and the exception goes
    // on to the caller; the scope's record is then unchanged.
    void Store(const DocumentSyncConfig& config, const TablesToStore& tables);
    // Store of the record with only `enabled` changed; no table is read or written.
    void StoreEnabled(bool enabled);
    // Erases the drawing's stored configuration but keeps its identity
    // values: the per-document settings, fixture state shards included (those
    // no index names as well), are cleared, and the data block keeps only
    // document_guid, last_document_identity and portable_version (each when
    // it was present and non-empty).
    void Reset();

    // For writing the shards of a large table ahead of its save, a few per
    // host callback, while the stored table names no shard (until a save
    // writes the index that names them, no reader looks at them). The stored
    // "fixture_states" text ("" when there is none) when it names no shard;
    // nothing when it is an index line.
    std::optional<std::string> StoredFixtureStatesNamingNoShard();
    // Writes one shard's text, unless the setting holds it already. Nothing
    // written here is put back when a later save fails.
    void WriteFixtureStateShardAhead(size_t shard, const std::string& text);

private:
    void Load();
    std::optional<std::string> ReadOwnSetting(const std::string& name) const;

    IVWHost& host_;
    DocumentSyncConfig record_;
    // The settings filed under the identity are the drawing's own (see
    // above), and hold its tables (the record did not come from the drawing).
    bool own_settings_ = true;
    bool tables_stored_ = true;
    bool field_tables_read_ = false;
    bool fixture_states_read_ = false;
    std::string moved_from_;
};

}  // namespace RGSync
