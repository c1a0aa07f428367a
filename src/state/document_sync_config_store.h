#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ivw_host.h"
#include "state/document_sync_config.h"
#include "state/fixture_state_shards.h"

namespace RGSync {

// The per-document configuration lives in two stores, both reached through
// IVWHost: the application settings (per-document keys, MakeDocumentSettingKey)
// hold everything; the drawing's data block holds the connection blob,
// document_guid, last_document_identity and portable_version, so that a copied
// or renamed drawing still knows its connection.

// Reads the active document's configuration. Never reports a missing one: a
// document with nothing stored yields the defaults with document_identity set.
// When the settings under the current identity hold no complete connection but
// the drawing's blob does, the record takes the drawing's connection with
// loaded_from_document = true and enabled = false, and the cursor and the three
// tables are not read (a copied, moved or renamed drawing).
//
// A stored fixture_states text that cannot be read (a channel or address
// column that is not a 32-bit integer) does not fail the load: the record gets
// an empty fixture_states table and fixture_states_unreadable = true, and the
// rest loads normally. The next save rewrites the table, after which the flag
// is gone. The controller shows its message once per document when it sees the
// flag, and should treat the run as one without a baseline (a full
// observation, no objects reported as locally changed).
DocumentSyncConfig LoadDocumentSyncConfig(IVWHost& host);

// The same record without the three tables (fixture_states, vw_field_mapping
// and vw_known_fields stay empty): connection, identity values, cursor and
// enabled exactly as LoadDocumentSyncConfig reads them, at a cost independent
// of the size of the tables. For checks made on every idle tick.
DocumentSyncConfig LoadDocumentSyncConfigWithoutTables(IVWHost& host);

// The same record without fixture_states (left empty, never flagged); the
// field mapping and known fields are read. For work that does not look at the
// fixtures (runs that do not observe the drawing, the menu commands), whose
// cost would otherwise grow with the number of fixtures.
DocumentSyncConfig LoadDocumentSyncConfigWithoutFixtureStates(IVWHost& host);

// The stored fixture_states texts read the way LoadDocumentSyncConfig reads
// them: a table that cannot be read loads empty and flagged.
struct StoredFixtureStates {
    FixtureStateTable table;
    bool unreadable = false;
};
StoredFixtureStates ReadStoredFixtureStates(const StoredFixtureStateTexts& texts);

// What LoadDocumentSyncConfigWithFixtureStateTexts read of the stored table.
struct FixtureStatesReading {
    // The "fixture_states" setting holds the known text: the stored table is
    // the one the caller already holds, and nothing else was read.
    bool unchanged = false;
    StoredFixtureStateTexts texts;  // otherwise the stored texts (absent: empty)
};

// LoadDocumentSyncConfigWithoutFixtureStates that also reads the stored
// fixture_states texts, unparsed, whenever LoadDocumentSyncConfig would have
// parsed them (`reading` stays empty otherwise). When the "fixture_states"
// setting holds `known_main` (the main text of a table the caller holds), the
// shards are not read. Lets the parsing happen elsewhere, or not at all.
DocumentSyncConfig LoadDocumentSyncConfigWithFixtureStateTexts(IVWHost& host, std::string_view known_main,
                                                              std::optional<FixtureStatesReading>& reading);

// Stores a configuration for the active document, under the identity the
// record was loaded under (the host is asked only when it carries none): the
// caller loads and saves in one host callback. The record is taken by value
// and the caller's copy is not changed: a document_guid generated here (when
// the record has none) and the new last_document_identity reach the caller
// only through the next load. Writes the drawing values document_guid,
// last_document_identity, portable_version ("1") and config_blob, then the
// settings fixture_states (after its shards, for a large table: see
// fixture_state_shards.h), vw_field_mapping, vw_known_fields, vw_version
// ("2027"), cursor, enabled and, last, config_blob; a value that already holds
// its text is not written again. When a write throws, the values written
// before it are put back to what they held (the previous configuration stays
// readable and whole) and the exception goes on to the caller.
void SaveDocumentSyncConfig(IVWHost& host, DocumentSyncConfig config);

// SaveDocumentSyncConfig with the fixture_states texts given already
// formatted (config.fixture_states is not looked at). When the stored
// "fixture_states" setting still holds rewrite.over_main and the stored table
// has as many shards as the new one, only the shards in rewrite.shards are
// written (the others hold their texts already); otherwise every shard is
// compared and written as needed. Shards of a larger stored table that the
// new one does not have are cleared. The "fixture_states" setting comes after
// its shards.
//
// Shards that no index names (written ahead for a result whose save never
// came) are cleared too.
//
// With shards_stored, the caller wrote every shard ahead
// (WriteFixtureStateShardAhead) while the stored "fixture_states" setting held
// over_main, a table of no shards ("" for none): as long as it still holds
// that, no shard is written or compared again.
struct FixtureStateRewrite {
    std::string over_main;
    std::vector<size_t> shards;
    bool shards_stored = false;
};
void SaveDocumentSyncConfigWithFixtureStateTexts(IVWHost& host, DocumentSyncConfig config,
                                                 const StoredFixtureStateTexts& fixture_states,
                                                 const FixtureStateRewrite& rewrite);

// Writing the shards of a large table ahead of its save, a few per host
// callback. Only while the stored table names no shard (it is one setting,
// or there is none): until a save writes the index that names them, no reader
// looks at the shards, and shards whose save never comes stay unread until
// the next save of a run's result (SaveDocumentSyncConfigWithFixtureStateTexts)
// or a reset clears them.
//
// The stored "fixture_states" text ("" when there is none) when it names no
// shard; nothing when it is an index line.
// Both are filed under `document_identity`, the identity of the record the
// caller loaded in the same callback.
std::optional<std::string> StoredFixtureStatesNamingNoShard(IVWHost& host,
                                                            const std::string& document_identity);
// Writes one shard's text, unless the setting holds it already. Nothing
// written here is put back when a later save fails.
void WriteFixtureStateShardAhead(IVWHost& host, const std::string& document_identity, size_t shard,
                                 const std::string& text);

// SaveDocumentSyncConfig without writing fixture_states: the stored table is
// left as it is. The counterpart of LoadDocumentSyncConfigWithoutFixtureStates.
void SaveDocumentSyncConfigWithoutFixtureStates(IVWHost& host, DocumentSyncConfig config);

// Erases the active document's stored configuration but keeps its identity
// values: the per-document settings, fixture state shards included (those no
// index names as well), are cleared (empty texts), the drawing's
// data block is emptied and its document_guid, last_document_identity and
// portable_version are written back when they were present and non-empty.
// The settings cleared are those filed under `document_identity`, the
// identity of the record the caller loaded in the same callback.
void ResetDocumentSyncConfig(IVWHost& host, const std::string& document_identity);

}  // namespace RGSync
