// The document configuration stored through the Vectorworks adapter into the
// simulated host's saved settings and drawing data block, whose settings
// store keeps only UTF-8 text.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "adapter_fixture.h"
#include "state/document_sync_config_store.h"

namespace RGSyncTest {
namespace {

using RGSync::DocumentSyncConfig;
using RGSync::LoadDocumentSyncConfig;
using RGSync::SaveDocumentSyncConfig;

using ConfigStoreOverAdapter = AdapterTest;

DocumentSyncConfig Connected() {
    DocumentSyncConfig config;
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show-1";
    config.api_key = "key-1";
    config.cursor = "c-1";
    config.enabled = true;
    config.vw_field_mapping = {{"channel", "Channel"}};
    config.vw_known_fields = {"Channel"};
    return config;
}

// A field mapping from the service naming a field with a byte that is not
// UTF-8 used to be refused by the host part way through the save (the
// connection written, the mapping not), so every later run saw the mapping
// as changed and failed again. It is now stored, and loads back unchanged.
TEST_F(ConfigStoreOverAdapter, FieldNamesWithBytesThatAreNotUtf8AreStoredAndLoadBack) {
    SaveDocumentSyncConfig(adapter, Connected());

    DocumentSyncConfig next = LoadDocumentSyncConfig(adapter);
    next.vw_field_mapping = {{"channel", "Channel"}, {"gobo", "Gobo \xFF"}};
    next.vw_known_fields = {"Channel", "Gobo \xFF"};
    next.fixture_states["{A1}"].field_hash = "Gobo \xFF=Stars;";
    next.cursor = "c-2";
    ASSERT_NO_THROW(SaveDocumentSyncConfig(adapter, next));

    const DocumentSyncConfig loaded = LoadDocumentSyncConfig(adapter);
    EXPECT_EQ(loaded.vw_field_mapping, next.vw_field_mapping);
    EXPECT_EQ(loaded.vw_known_fields, next.vw_known_fields);
    ASSERT_EQ(loaded.fixture_states.count("{A1}"), 1u);
    EXPECT_EQ(loaded.fixture_states.at("{A1}").field_hash, "Gobo \xFF=Stars;");
    EXPECT_EQ(loaded.cursor, "c-2");
}

// A read of the drawing's values that the host refuses, once, fails the load:
// taken for a drawing without them, the save that follows gave the drawing a
// new identity (document_guid) over its own, and with it a new binding, so
// what was kept for the old one (an applied batch's acknowledgement) was lost.
TEST_F(ConfigStoreOverAdapter, ARefusedReadNeverGivesTheDrawingANewIdentity) {
    SaveDocumentSyncConfig(adapter, Connected());
    const DocumentSyncConfig before = LoadDocumentSyncConfig(adapter);
    ASSERT_FALSE(before.document_guid.empty());

    sim.Faults().data_block_access_throws = true;
    std::optional<DocumentSyncConfig> loaded;
    EXPECT_THROW(loaded = LoadDocumentSyncConfig(adapter), VWSdk::HostError);
    sim.Faults().data_block_access_throws = false;
    if (loaded) SaveDocumentSyncConfig(adapter, *loaded);

    EXPECT_EQ(LoadDocumentSyncConfig(adapter).document_guid, before.document_guid);
}

// The host answers "no file" both for a drawing never saved and when it
// refuses to say where the drawing is. Taken for untitled, a refusal during
// the load of Stop Sync filed the stopped configuration under the identity
// every untitled drawing shares, and this drawing went on syncing after the
// message said it had stopped.
TEST_F(ConfigStoreOverAdapter, AFileLocationRefusedOnceStillFindsTheDrawingsOwnConfiguration) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("rgsync_refused_location_" +
                               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".vwx.json"))
                                 .string();
    sim.SaveDocumentAs(path);
    std::filesystem::remove(path);
    SaveDocumentSyncConfig(adapter, Connected());

    sim.Faults().file_identifier_refusals = 1;
    DocumentSyncConfig stopping = LoadDocumentSyncConfig(adapter);
    EXPECT_EQ(stopping.document_identity, path);
    EXPECT_TRUE(stopping.enabled);
    EXPECT_EQ(stopping.cursor, "c-1");
    stopping.enabled = false;
    SaveDocumentSyncConfig(adapter, stopping);

    const DocumentSyncConfig loaded = LoadDocumentSyncConfig(adapter);
    EXPECT_FALSE(loaded.loaded_from_document);
    EXPECT_FALSE(loaded.enabled);
}

// A value the host refuses part way leaves the configuration stored before,
// whole: here a cursor holding a byte that is not UTF-8 (stored verbatim, so
// the host refuses it) comes after the new tables were written.
TEST_F(ConfigStoreOverAdapter, RefusedSettingPartWayLeavesThePreviousConfiguration) {
    SaveDocumentSyncConfig(adapter, Connected());
    const DocumentSyncConfig before = LoadDocumentSyncConfig(adapter);

    DocumentSyncConfig next = before;
    next.base_url = "http://127.0.0.1:51009";
    next.cursor = "c-\xFF";
    next.enabled = false;
    next.vw_field_mapping = {{"channel", "Channel"}, {"gobo", "Gobo 1"}};
    next.vw_known_fields = {"Channel", "Gobo 1"};
    next.fixture_states["{A1}"].field_hash = "Gobo 1=Stars;";
    EXPECT_ANY_THROW(SaveDocumentSyncConfig(adapter, next));

    const DocumentSyncConfig loaded = LoadDocumentSyncConfig(adapter);
    EXPECT_EQ(loaded.base_url, before.base_url);
    EXPECT_EQ(loaded.cursor, "c-1");
    EXPECT_TRUE(loaded.enabled);
    EXPECT_EQ(loaded.vw_field_mapping, before.vw_field_mapping);
    EXPECT_EQ(loaded.vw_known_fields, before.vw_known_fields);
    EXPECT_TRUE(loaded.fixture_states.empty());
    EXPECT_EQ(loaded.document_guid, before.document_guid);
    EXPECT_FALSE(loaded.loaded_from_document);
}

}  // namespace
}  // namespace RGSyncTest
