/*
 * Checks that a scope over one drawing's stored configuration reads, keys and stores in agreement
 * with a full load and save, at less cost. Each test fills a fake host through a full save, alters
 * or records on it, opens a scope, and compares the scope's record with what the host holds or a
 * later full load gives. The host's logs of identity requests, setting reads and setting writes
 * are shared by everything that runs on it, so where they are cleared or switched on decides what
 * a check covers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "state/connection_blob.h"
#include "state/document_scope.h"
#include "state/document_sync_config_store.h"
#include "state/fixture_states.h"
#include "state/setting_keys.h"
#include "support/fake_host.h"

namespace RGSync {
namespace {

// Every value the tests look at is non-default, so a field that loads empty or disabled was left
// out, not stored that way.
DocumentSyncConfig Stored() {
    DocumentSyncConfig config;
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show";
    config.api_key = "key";
    config.cursor = "c-1";
    config.enabled = true;
    config.vw_field_mapping = {{"channel", "Channel"}};
    config.vw_known_fields = {"Channel"};
    for (const char* uid : {"u1", "u2"}) {
        FixturePayload payload;
        payload.vectorworks_uid = uid;
        config.fixture_states[uid] = MakeFixtureState(payload, 5);
    }
    return config;
}

// Matched by prefix because the stored key goes on after the name with the document's part.
bool IsTableSetting(const std::string& key) {
    return key.starts_with("fixture_states") || key.starts_with("vw_field_mapping") ||
           key.starts_with("vw_known_fields");
}

// One scope asks for the identity once, whatever it reads, keys or stores;
// it reads the tables only when asked, and agrees with the full load.
TEST(DocumentScope, OneIdentityAndTheTablesOnlyWhenAsked) {
    FakeHost host;
    SaveDocumentSyncConfig(host, Stored());
    const DocumentSyncConfig full = LoadDocumentSyncConfig(host);
    // The save and the full load above asked for the identity too; from here the count belongs to
    // the scope alone.
    host.identity_requests = 0;
    host.record_setting_reads = true;

    DocumentScope scope(host);
    const DocumentSyncConfig& record = scope.Record();
    // Has to come before the With... calls below, which do read tables and would add to the same
    // log.
    EXPECT_TRUE(std::none_of(host.setting_reads.begin(), host.setting_reads.end(), IsTableSetting));
    EXPECT_EQ(BindingOf(record), BindingOf(full));
    EXPECT_EQ(record.cursor, full.cursor);
    EXPECT_EQ(record.last_document_identity, full.last_document_identity);
    EXPECT_TRUE(record.fixture_states.empty() && record.vw_field_mapping.empty());
    EXPECT_EQ(scope.BindingKey("pending_apply_ack"), MakeBindingSettingKey(full, "pending_apply_ack"));
    EXPECT_EQ(scope.DocumentKey("cursor"), MakeDocumentSettingKey(host.document_identity, "cursor"));

    EXPECT_EQ(scope.WithFieldTables().vw_field_mapping, full.vw_field_mapping);
    // Asking for the field tables must not pull in the fixture states as well.
    EXPECT_TRUE(scope.Record().fixture_states.empty());
    EXPECT_EQ(scope.WithAllTables().fixture_states, full.fixture_states);
    scope.StoreEnabled(false);
    // One request covers the record, both keys, both table reads and the store.
    EXPECT_EQ(host.identity_requests, 1);
}

// Start, Stop and Reset change the enabled flag or the connection: nothing
// of the tables is read, parsed or written, and they stay as stored.
TEST(DocumentScope, StoringTheEnabledFlagLeavesTheTablesAlone) {
    FakeHost host;
    SaveDocumentSyncConfig(host, Stored());
    // The setup save wrote the tables itself; left in the log, those writes would fail the check
    // below.
    host.setting_writes.clear();
    host.record_setting_reads = true;
    {
        DocumentScope scope(host);
        scope.StoreEnabled(false);
        EXPECT_FALSE(scope.Record().enabled);
    }
    // Checked before the full load that follows, since that load reads the tables with recording
    // still on.
    EXPECT_TRUE(std::none_of(host.setting_reads.begin(), host.setting_reads.end(), IsTableSetting));
    for (const auto& [key, text] : host.setting_writes) EXPECT_FALSE(IsTableSetting(key)) << key;
    const DocumentSyncConfig loaded = LoadDocumentSyncConfig(host);
    EXPECT_FALSE(loaded.enabled);
    EXPECT_EQ(loaded.fixture_states, Stored().fixture_states);
    EXPECT_EQ(loaded.vw_field_mapping, Stored().vw_field_mapping);
}

// Which settings filed under the drawing's identity are its own.
TEST(DocumentScope, SettingsOfAnotherDrawingOrAnOlderNameAreNotTaken) {
    // With own, everything stored loads. With copy, the connection comes from the drawing's own
    // block, without cursor or tables. With neither, there is no connection at all.
    struct Case {
        const char* name;
        void (*change)(FakeHost&);
        bool own;
        bool copy;  // loads with the drawing's own connection, disabled
    };
    const Case cases[] = {
        {"the same drawing", [](FakeHost&) {}, true, false},
        {"a new drawing (File > New)", [](FakeHost& host) { host.document_block.clear(); }, false, false},
        {"another drawing with a connection of its own",
         [](FakeHost& host) { host.document_block[FakeHost::DocumentValueIndex("document_guid")] = "vwdoc-other"; },
         false, true},
        {"settings stored before the guid was filed with them",
         [](FakeHost& host) { host.settings.erase(MakeDocumentSettingKey(host.document_identity, "document_guid")); },
         true, false},
        {"stored under another name since",
         [](FakeHost& host) {
             // The guid still matches, but the drawing now names /shows/backup.vwx while the host
             // reports /shows/rig.vwx, so the settings are not taken.
             host.document_block[FakeHost::DocumentValueIndex("last_document_identity")] = "/shows/backup.vwx";
         },
         false, true},
        {"the same name in other letter case",
         [](FakeHost& host) {
             host.document_block[FakeHost::DocumentValueIndex("last_document_identity")] = "/SHOWS/RIG.VWX";
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.document_identity = "/shows/rig.vwx";
        SaveDocumentSyncConfig(host, Stored());
        c.change(host);
        DocumentScope scope(host);
        const DocumentSyncConfig& record = scope.WithAllTables();
        // Stored() is enabled with a cursor and two fixture states, so these three tell settings
        // taken from settings refused.
        EXPECT_EQ(record.enabled, c.own);
        EXPECT_EQ(record.cursor.empty(), !c.own);
        EXPECT_EQ(record.fixture_states.empty(), !c.own);
        EXPECT_EQ(record.loaded_from_document, c.copy);
        EXPECT_EQ(HasCompleteConnection(record), c.own || c.copy);
        EXPECT_EQ(scope.FixtureStateTexts("").has_value(), c.own);
    }
}

// A drawing set up over settings that were not its own replaces their
// tables; a refused write leaves the record and the stored values as they
// were.
TEST(DocumentScope, StoreKeepsTheRecordInStepWithWhatIsStored) {
    FakeHost host;
    SaveDocumentSyncConfig(host, Stored());
    // The drawing loses its values while the settings under its identity stay, as when a new
    // drawing gets a name already used.
    host.document_block.clear();
    {
        DocumentScope scope(host);
        DocumentSyncConfig connected = scope.Record();
        connected.base_url = "http://127.0.0.1:51001";
        connected.show_id = "show-2";
        connected.api_key = "key-2";
        // Two writes go through before the refusal, so the store has something to put back.
        host.RefuseWritesFrom(3);
        EXPECT_ANY_THROW(scope.Store(connected, {}));
        EXPECT_FALSE(HasCompleteConnection(scope.Record()));
        EXPECT_FALSE(host.ReadDocumentValue("document_guid"));
        // The same scope is used again: a failed store must leave it fit for another try.
        host.write_fault = nullptr;
        scope.Store(connected, {});
        EXPECT_EQ(scope.Record().show_id, "show-2");
        EXPECT_FALSE(scope.Record().document_guid.empty());
        scope.StoreEnabled(true);
    }
    const DocumentSyncConfig loaded = LoadDocumentSyncConfig(host);
    EXPECT_TRUE(loaded.enabled);
    EXPECT_EQ(loaded.show_id, "show-2");
    // The earlier cursor c-1 was filed under this same identity; carried over, it would be a
    // position in the other show.
    EXPECT_TRUE(loaded.cursor.empty());
    EXPECT_TRUE(loaded.fixture_states.empty()) << "the other drawing's table is not taken over";
    EXPECT_TRUE(loaded.vw_field_mapping.empty());
}

}  // namespace
}  // namespace RGSync
