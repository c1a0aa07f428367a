#include "state/document_sync_config_store.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "state/connection_blob.h"
#include "state/setting_keys.h"
#include "support/fake_host.h"

namespace RGSync {
namespace {

// "vwdoc-" followed by 1 to 16 lower-case hexadecimal digits.
bool IsDocumentGuidForm(const std::string& text) {
    const std::string digits = text.starts_with("vwdoc-") ? text.substr(6) : std::string();
    return !digits.empty() && digits.size() <= 16 &&
           digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

constexpr const char* kPath = "/Shows/Plot.vwx";

DocumentSyncConfig ConfiguredRecord() {
    DocumentSyncConfig config;
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show-1";
    config.api_key = "key-1";
    config.cursor = "c-42";
    config.enabled = true;
    config.vw_field_mapping = {{"channel", "Channel"}, {"purpose", "Purpose"}};
    config.vw_known_fields = {"Channel", "Purpose", "Unit Number"};
    FixtureState state;
    state.channel = 12;
    state.updated_at = "1700000000";
    state.field_hash = "Channel=12;Purpose=Wash;";
    state.fields = {{"channel", "12"}};
    config.fixture_states = {{"{A1}", state}};
    return config;
}

std::string Setting(FakeHost& host, const char* name) {
    return host.ReadSetting(MakeDocumentSettingKey(host.document_identity, name)).value_or("<absent>");
}

void ExpectFreshDefaults(const DocumentSyncConfig& config) {
    EXPECT_EQ(config.base_url, "");
    EXPECT_EQ(config.show_id, "");
    EXPECT_EQ(config.api_key, "");
    EXPECT_EQ(config.cursor, "");
    EXPECT_FALSE(config.enabled);
    EXPECT_FALSE(config.loaded_from_document);
    EXPECT_FALSE(config.fixture_states_unreadable);
    EXPECT_EQ(config.vw_version, "2027");
    EXPECT_TRUE(config.vw_field_mapping.empty());
    EXPECT_TRUE(config.vw_known_fields.empty());
    EXPECT_TRUE(config.fixture_states.empty());
}

TEST(DocumentSyncConfigStore, NewDocumentLoadsDefaultsWithItsIdentity) {
    FakeHost host;
    host.document_identity = kPath;
    const DocumentSyncConfig config = LoadDocumentSyncConfig(host);
    ExpectFreshDefaults(config);
    EXPECT_EQ(config.document_identity, kPath);
    EXPECT_EQ(config.document_guid, "");
    EXPECT_EQ(config.last_document_identity, "");
}

TEST(DocumentSyncConfigStore, SaveThenLoadRoundTrips) {
    FakeHost host;
    host.document_identity = kPath;
    const DocumentSyncConfig saved = ConfiguredRecord();
    SaveDocumentSyncConfig(host, saved);
    EXPECT_EQ(saved.document_guid, "");  // the caller's record is untouched

    const DocumentSyncConfig loaded = LoadDocumentSyncConfig(host);
    EXPECT_EQ(loaded.base_url, saved.base_url);
    EXPECT_EQ(loaded.show_id, saved.show_id);
    EXPECT_EQ(loaded.api_key, saved.api_key);
    EXPECT_EQ(loaded.cursor, "c-42");
    EXPECT_TRUE(loaded.enabled);
    EXPECT_FALSE(loaded.loaded_from_document);
    EXPECT_EQ(loaded.vw_field_mapping, saved.vw_field_mapping);
    EXPECT_EQ(loaded.vw_known_fields, saved.vw_known_fields);
    ASSERT_EQ(loaded.fixture_states.size(), 1u);
    EXPECT_EQ(loaded.fixture_states.at("{A1}").field_hash, "Channel=12;Purpose=Wash;");
    EXPECT_EQ(loaded.document_identity, kPath);
    EXPECT_EQ(loaded.last_document_identity, kPath);
    EXPECT_TRUE(IsDocumentGuidForm(loaded.document_guid)) << loaded.document_guid;

    // Further saves keep the generated guid.
    SaveDocumentSyncConfig(host, loaded);
    SaveDocumentSyncConfig(host, LoadDocumentSyncConfig(host));
    EXPECT_EQ(LoadDocumentSyncConfig(host).document_guid, loaded.document_guid);
}

TEST(DocumentSyncConfigStore, SaveWritesDrawingValuesThenSettingsWithTheBlobLast) {
    FakeHost host;
    host.document_identity = kPath;
    DocumentSyncConfig config = ConfiguredRecord();
    config.document_guid = "vwdoc-abc";
    config.vw_version = "2031";  // never stored: the constant is
    SaveDocumentSyncConfig(host, config);

    const std::string blob = EncodeConnectionBlob("http://127.0.0.1:51000", "show-1", "key-1");
    std::vector<std::string> names;
    for (const auto& [key, value] : host.setting_writes) names.push_back(key.substr(0, key.find("__doc__")));
    EXPECT_EQ(names, (std::vector<std::string>{"fixture_states", "vw_field_mapping", "vw_known_fields",
                                               "vw_version", "cursor", "enabled", "document_guid",
                                               "config_blob"}));
    EXPECT_EQ(host.setting_writes[3].second, "2027");
    EXPECT_EQ(host.setting_writes[5].second, "true");
    EXPECT_EQ(host.setting_writes[6].second, "vwdoc-abc");
    EXPECT_EQ(host.setting_writes[7].second, blob);
    EXPECT_EQ(host.document_block,
              (std::map<int, std::string>{{1, blob}, {2, "vwdoc-abc"}, {3, kPath}, {4, "1"}}));

    // A second save of the same record writes nothing; a changed cursor
    // writes only the cursor.
    host.setting_writes.clear();
    SaveDocumentSyncConfig(host, config);
    EXPECT_TRUE(host.setting_writes.empty());
    config.cursor = "c-43";
    SaveDocumentSyncConfig(host, config);
    ASSERT_EQ(host.setting_writes.size(), 1u);
    EXPECT_EQ(host.setting_writes[0].second, "c-43");

    // An empty connection is still written, as the empty blob.
    FakeHost empty;
    SaveDocumentSyncConfig(empty, DocumentSyncConfig{});
    EXPECT_EQ(Setting(empty, "config_blob"), "RGCFG1:0A0A");
    EXPECT_EQ(Setting(empty, "enabled"), "false");
    EXPECT_EQ(Setting(empty, "fixture_states"), "");
    EXPECT_EQ(empty.document_block.at(1), "RGCFG1:0A0A");
}

// Everything a load gives, as one comparable text.
std::string Describe(const DocumentSyncConfig& config) {
    std::string text = config.base_url + "|" + config.show_id + "|" + config.api_key + "|" +
                       config.document_guid + "|" + config.last_document_identity + "|" + config.cursor +
                       "|" + (config.enabled ? "on" : "off") + "|" +
                       (config.loaded_from_document ? "copied" : "own");
    std::map<std::string, std::string> sorted(config.vw_field_mapping.begin(), config.vw_field_mapping.end());
    for (const auto& [key, value] : sorted) text += "|m:" + key + "=" + value;
    for (const auto& name : config.vw_known_fields) text += "|k:" + name;
    std::map<std::string, std::string> states;
    for (const auto& [uid, state] : config.fixture_states)
        states[uid] = state.updated_at + "/" + state.field_hash;
    for (const auto& [uid, state] : states) text += "|s:" + uid + "=" + state;
    return text;
}

// A save that fails at any one of its writes leaves exactly the configuration
// that was stored before (a first save: none at all), and the failure reaches
// the caller. A refused write anywhere used to leave a mix of old and new.
TEST(DocumentSyncConfigStore, SaveRefusedPartWayLeavesThePreviousConfiguration) {
    DocumentSyncConfig next = ConfiguredRecord();
    next.base_url = "http://127.0.0.1:51007";
    next.cursor = "c-99";
    next.enabled = false;
    next.vw_field_mapping = {{"channel", "Channel"}, {"gobo", "Gobo 1"}};
    next.vw_known_fields = {"Channel", "Gobo 1"};
    next.fixture_states.at("{A1}").field_hash = "Channel=12;Gobo 1=Stars;";
    next.fixture_states.at("{A1}").updated_at = "1700000099";

    struct Case {
        const char* name;
        bool stored_before;
    };
    for (const Case c : {Case{"first save", false}, Case{"later save", true}}) {
        FakeHost reference;
        reference.document_identity = kPath;
        if (c.stored_before) SaveDocumentSyncConfig(reference, ConfiguredRecord());
        const std::map<std::string, std::string> settings_before = reference.settings;
        const std::map<int, std::string> block_before = reference.document_block;
        const std::string before = Describe(LoadDocumentSyncConfig(reference));

        // How many writes a save that succeeds makes.
        FakeHost counting = reference;
        int writes = 0;
        counting.write_fault = [&writes](FakeHost::Store, const std::string&, const std::string&) {
            ++writes;
            return false;
        };
        SaveDocumentSyncConfig(counting, next);
        ASSERT_GE(writes, 7) << c.name;

        for (int refused = 1; refused <= writes; ++refused) {
            FakeHost host = reference;
            host.RefuseWritesFrom(refused);
            EXPECT_ANY_THROW(SaveDocumentSyncConfig(host, next)) << c.name << ", write " << refused;
            EXPECT_EQ(Describe(LoadDocumentSyncConfig(host)), before) << c.name << ", write " << refused;
            // An empty drawing value reads as no value.
            std::map<int, std::string> block = host.document_block;
            std::erase_if(block, [](const auto& entry) { return entry.second.empty(); });
            EXPECT_EQ(block, block_before) << c.name << ", write " << refused;
            // Put back means put back: a value that was absent holds no text.
            for (const auto& [key, value] : host.settings) {
                const auto found = settings_before.find(key);
                EXPECT_EQ(found == settings_before.end() ? std::string() : found->second, value)
                    << c.name << ", write " << refused << ", " << key;
            }
        }

        // When even putting back is refused, a first save still leaves no
        // settings connection (the blob comes last), so nothing half-made loads
        // as this document's configuration.
        if (!c.stored_before) {
            for (int refused = 5; refused <= writes; ++refused) {
                FakeHost host = reference;
                host.RefuseWritesFrom(refused, 0);
                EXPECT_ANY_THROW(SaveDocumentSyncConfig(host, next));
                const DocumentSyncConfig loaded = LoadDocumentSyncConfig(host);
                EXPECT_TRUE(loaded.loaded_from_document || loaded.base_url.empty()) << "write " << refused;
                EXPECT_EQ(loaded.cursor, "") << "write " << refused;
                EXPECT_FALSE(loaded.enabled) << "write " << refused;
            }
        }
    }
}

TEST(DocumentSyncConfigStore, CopiedDrawingTakesItsOwnConnectionDisabledAndWithoutTables) {
    FakeHost host;
    host.document_identity = kPath;
    SaveDocumentSyncConfig(host, ConfiguredRecord());
    const std::string guid = LoadDocumentSyncConfig(host).document_guid;

    host.document_identity = "/Elsewhere/Copy of Plot.vwx";
    DocumentSyncConfig copy = LoadDocumentSyncConfig(host);
    EXPECT_TRUE(copy.loaded_from_document);
    EXPECT_FALSE(copy.enabled);
    EXPECT_EQ(copy.base_url, "http://127.0.0.1:51000");
    EXPECT_EQ(copy.api_key, "key-1");
    EXPECT_EQ(copy.document_guid, guid);
    EXPECT_EQ(copy.last_document_identity, kPath);
    EXPECT_EQ(copy.cursor, "");
    EXPECT_TRUE(copy.fixture_states.empty());
    EXPECT_TRUE(copy.vw_field_mapping.empty());
    EXPECT_TRUE(copy.vw_known_fields.empty());

    // Start Sync on the copy: enable and save; it is then a known document.
    copy.enabled = true;
    SaveDocumentSyncConfig(host, copy);
    const DocumentSyncConfig reconnected = LoadDocumentSyncConfig(host);
    EXPECT_FALSE(reconnected.loaded_from_document);
    EXPECT_TRUE(reconnected.enabled);
    EXPECT_EQ(reconnected.document_guid, guid);
    EXPECT_EQ(reconnected.last_document_identity, "/Elsewhere/Copy of Plot.vwx");

    // The same path in other letter case is the same document.
    host.document_identity = "/ELSEWHERE/copy of plot.vwx";
    EXPECT_FALSE(LoadDocumentSyncConfig(host).loaded_from_document);
}

// A host that refuses the drawing's file location once answers the untitled
// identity for that request. Whichever request it is, a load and the save
// that follows keep to one drawing's settings: the record holds the
// connection and cursor filed under the identity it reports, and the save
// writes under that identity only. Asked afresh for each key, one refusal
// gave a record with this drawing's connection under the untitled identity,
// and a run made from it applied another drawing's instructions here.
TEST(DocumentSyncConfigStore, AnIdentityRefusedOnceNeverMixesTwoDrawingsSettings) {
    FakeHost configured;
    DocumentSyncConfig untitled = ConfiguredRecord();
    untitled.show_id = "show-untitled";
    untitled.cursor = "c-untitled";
    SaveDocumentSyncConfig(configured, untitled);
    configured.document_identity = kPath;
    SaveDocumentSyncConfig(configured, ConfiguredRecord());
    const std::map<std::string, std::pair<std::string, std::string>> stored_for = {
        {"active-document", {"show-untitled", "c-untitled"}}, {kPath, {"show-1", "c-42"}}};

    for (int refused = 1; refused <= 12; ++refused) {
        FakeHost host = configured;
        host.identity_requests = 0;
        host.identity_answer = [refused](int request) {
            return request == refused ? std::string("active-document") : std::string(kPath);
        };
        DocumentSyncConfig loaded = LoadDocumentSyncConfig(host);
        const std::string& identity = loaded.document_identity;
        const std::string other = identity == kPath ? "active-document" : kPath;
        ASSERT_EQ(stored_for.count(identity), 1u) << refused;
        if (!loaded.loaded_from_document) {
            EXPECT_EQ(loaded.show_id, stored_for.at(identity).first) << refused;
            EXPECT_EQ(loaded.cursor, stored_for.at(identity).second) << refused;
        }

        loaded.cursor = "c-next";
        SaveDocumentSyncConfig(host, loaded);
        const auto stored_cursor = [&](const std::string& of) {
            return host.ReadSetting(MakeDocumentSettingKey(of, "cursor")).value_or("<absent>");
        };
        EXPECT_EQ(stored_cursor(identity), "c-next") << refused;
        EXPECT_EQ(stored_cursor(other), stored_for.at(other).second) << refused;
    }
}

TEST(DocumentSyncConfigStore, IncompleteSettingsBlobFallsBackToTheDrawing) {
    FakeHost host;
    host.document_identity = kPath;
    SaveDocumentSyncConfig(host, ConfiguredRecord());
    host.settings[MakeDocumentSettingKey(host.document_identity, "config_blob")] =
        EncodeConnectionBlob("http://other", "", "k");

    // The drawing still has a complete blob: it is used, as for a copy.
    DocumentSyncConfig config = LoadDocumentSyncConfig(host);
    EXPECT_TRUE(config.loaded_from_document);
    EXPECT_EQ(config.base_url, "http://127.0.0.1:51000");
    EXPECT_EQ(config.show_id, "show-1");

    // Without a drawing blob the settings blob's strings stay (one empty) and
    // everything else loads from the settings.
    host.document_block.erase(1);
    config = LoadDocumentSyncConfig(host);
    EXPECT_FALSE(config.loaded_from_document);
    EXPECT_EQ(config.base_url, "http://other");
    EXPECT_EQ(config.show_id, "");
    EXPECT_EQ(config.api_key, "k");
    EXPECT_FALSE(HasCompleteConnection(config));
    EXPECT_TRUE(config.enabled);
    EXPECT_EQ(config.cursor, "c-42");
    EXPECT_EQ(config.fixture_states.size(), 1u);

    // A well-formed but incomplete drawing blob replaces the strings too.
    host.document_block[1] = EncodeConnectionBlob("http://drawing", "s", "");
    config = LoadDocumentSyncConfig(host);
    EXPECT_FALSE(config.loaded_from_document);
    EXPECT_EQ(config.base_url, "http://drawing");
    EXPECT_EQ(config.cursor, "c-42");
}

TEST(DocumentSyncConfigStore, EnabledTexts) {
    const std::pair<const char*, bool> cases[] = {
        {"1", true},     {"true", true},     {"on", true}, {"yes", true}, {"TRUE", false},
        {"True", false}, {"enabled", false}, {"", false},  {"0", false},  {" true", false},
    };
    for (const auto& [text, expected] : cases) {
        FakeHost host;
        host.settings[MakeDocumentSettingKey(host.document_identity, "enabled")] = text;
        EXPECT_EQ(LoadDocumentSyncConfig(host).enabled, expected) << text;
    }
}

TEST(DocumentSyncConfigStore, PresentButEmptySettingsLoadEmpty) {
    FakeHost host;
    SaveDocumentSyncConfig(host, DocumentSyncConfig{});
    host.settings[MakeDocumentSettingKey(host.document_identity, "vw_version")] = "2031";
    const DocumentSyncConfig config = LoadDocumentSyncConfig(host);
    EXPECT_TRUE(config.fixture_states.empty());
    EXPECT_FALSE(config.fixture_states_unreadable);
    EXPECT_EQ(config.vw_version, "2027");
}

TEST(DocumentSyncConfigStore, UnreadableFixtureStatesLoadEmptyAndFlaggedUntilTheNextSave) {
    FakeHost host;
    host.document_identity = kPath;
    SaveDocumentSyncConfig(host, ConfiguredRecord());
    for (const char* damaged : {"{A1}\tx12\t\tT\th\t\n", "{A1}\t99999999999\t\tT\th\t\n"}) {
        host.settings[MakeDocumentSettingKey(host.document_identity, "fixture_states")] = damaged;

        DocumentSyncConfig config = LoadDocumentSyncConfig(host);
        EXPECT_TRUE(config.fixture_states_unreadable) << damaged;
        EXPECT_TRUE(config.fixture_states.empty());
        // The rest of the record still loads, so the document keeps syncing.
        EXPECT_TRUE(config.enabled);
        EXPECT_EQ(config.cursor, "c-42");
        EXPECT_EQ(config.vw_field_mapping.size(), 2u);
        EXPECT_EQ(config.vw_known_fields.size(), 3u);

        // The next save rewrites the table and the flag is gone.
        SaveDocumentSyncConfig(host, config);
        config = LoadDocumentSyncConfig(host);
        EXPECT_FALSE(config.fixture_states_unreadable);
        EXPECT_EQ(Setting(host, "fixture_states"), "");
    }
}

TEST(DocumentSyncConfigStore, ResetKeepsTheIdentityValuesOnly) {
    FakeHost host;
    host.document_identity = kPath;
    SaveDocumentSyncConfig(host, ConfiguredRecord());
    const std::string guid = LoadDocumentSyncConfig(host).document_guid;
    host.document_block[100] = "other value";

    ResetDocumentSyncConfig(host);
    for (const char* name : {"config_blob", "cursor", "enabled", "fixture_states", "vw_field_mapping",
                             "vw_known_fields", "vw_version"}) {
        EXPECT_EQ(Setting(host, name), "") << name;  // cleared: present and empty
    }
    EXPECT_EQ(host.document_block, (std::map<int, std::string>{{2, guid}, {3, kPath}, {4, "1"}}));

    const DocumentSyncConfig config = LoadDocumentSyncConfig(host);
    ExpectFreshDefaults(config);
    EXPECT_EQ(config.document_guid, guid);
    EXPECT_EQ(config.last_document_identity, kPath);
}

TEST(DocumentSyncConfigStore, ResetOfADocumentWithoutIdentityValuesLeavesTheBlockEmpty) {
    FakeHost host;
    host.document_block[1] = EncodeConnectionBlob("u", "s", "k");
    host.document_block[2] = "";  // empty counts as absent
    ResetDocumentSyncConfig(host);
    EXPECT_TRUE(host.document_block.empty());
    EXPECT_EQ(LoadDocumentSyncConfig(host).document_guid, "");
}

}  // namespace
}  // namespace RGSync
