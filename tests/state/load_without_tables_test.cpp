/*
 * Checks the two partial loads of a document's sync configuration against the full load. Each test
 * saves one complete configuration into an in-memory host and then reads it back from that same
 * host, so a difference between two results comes from the loading function and not from the data.
 * The second test also saves a partially loaded configuration and does a full load to see what
 * became of the omitted table.
 */
#include <gtest/gtest.h>

#include "state/document_sync_config_store.h"
#include "state/connection_blob.h"
#include "state/fixture_states.h"
#include "support/fake_host.h"

namespace RGSync {
namespace {

// Fills both field tables and one fixture state, so that an empty table after a partial load means
// it was skipped and not that nothing had been stored.
DocumentSyncConfig Stored() {
    DocumentSyncConfig config;
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show";
    config.api_key = "key";
    config.cursor = "c-1";
    config.enabled = true;
    config.vw_field_mapping = {{"channel", "Channel"}};
    config.vw_known_fields = {"Channel"};
    FixturePayload payload;
    payload.vectorworks_uid = "u1";
    config.fixture_states["u1"] = MakeFixtureState(payload, 5);
    return config;
}

TEST(LoadDocumentSyncConfigWithoutTables, AgreesWithTheFullLoadExceptForTheTables) {
    FakeHost host;
    SaveDocumentSyncConfig(host, Stored());
    const DocumentSyncConfig full = LoadDocumentSyncConfig(host);
    const DocumentSyncConfig light = LoadDocumentSyncConfigWithoutTables(host);
    EXPECT_EQ(light.base_url, full.base_url);
    EXPECT_EQ(light.show_id, full.show_id);
    EXPECT_EQ(light.api_key, full.api_key);
    EXPECT_EQ(light.document_guid, full.document_guid);
    EXPECT_EQ(light.document_identity, full.document_identity);
    EXPECT_EQ(light.cursor, full.cursor);
    EXPECT_EQ(light.vw_version, full.vw_version);
    EXPECT_TRUE(light.enabled);
    EXPECT_TRUE(light.fixture_states.empty());
    EXPECT_TRUE(light.vw_field_mapping.empty());
    EXPECT_TRUE(light.vw_known_fields.empty());

    // A copied drawing (another identity) loads disabled from its own blob.
    host.document_identity = "/other/path.vwx";
    // Nothing is saved after the identity changes, so this load still finds what the first save
    // wrote and must notice the mismatch itself.
    const DocumentSyncConfig copied = LoadDocumentSyncConfigWithoutTables(host);
    EXPECT_TRUE(copied.loaded_from_document);
    EXPECT_FALSE(copied.enabled);
    EXPECT_EQ(copied.api_key, "key");
}

TEST(LoadDocumentSyncConfigWithoutFixtureStates, ReadsEverythingButTheStatesAndSavesThemUntouched) {
    FakeHost host;
    SaveDocumentSyncConfig(host, Stored());
    DocumentSyncConfig light = LoadDocumentSyncConfigWithoutFixtureStates(host);
    EXPECT_TRUE(light.fixture_states.empty());
    EXPECT_EQ(light.vw_field_mapping, (StringMap{{"channel", "Channel"}}));
    EXPECT_EQ(light.vw_known_fields, std::vector<std::string>{"Channel"});
    EXPECT_EQ(light.cursor, "c-1");

    // Changes one plain value and one table, to show that both reach the store although light
    // holds no fixture states.
    light.enabled = false;
    light.vw_field_mapping = {{"channel", "Ch"}};
    SaveDocumentSyncConfigWithoutFixtureStates(host, light);
    const DocumentSyncConfig full = LoadDocumentSyncConfig(host);
    EXPECT_FALSE(full.enabled);
    EXPECT_EQ(full.vw_field_mapping.at("channel"), "Ch");
    ASSERT_EQ(full.fixture_states.size(), 1u) << "the stored table is left as it was";
    EXPECT_EQ(full.fixture_states.count("u1"), 1u);
}

}  // namespace
}  // namespace RGSync
