/*
 * Checks how setting names become stored keys for two scopes: the document identity alone, and a
 * binding of identity, endpoint, show, API key and GUID. The binding tests copy one base config,
 * alter a single field and compare the resulting keys, so they state which configs share stored
 * values without fixing the hash text. Only the document key is compared with a literal hash.
 */
#include <gtest/gtest.h>

#include <string>

#include "state/identity_hash.h"
#include "state/setting_keys.h"
#include "support/fake_host.h"

namespace RGSync {
namespace {

TEST(MakeDocumentSettingKey, NameAndHashOfTheCurrentIdentity) {
    FakeHost host;
    // The literal relies on FakeHost starting with the identity "active-document". A change to the
    // hash or the separator fails here, as values stored under the old keys would no longer be
    // found.
    EXPECT_EQ(MakeDocumentSettingKey(host.document_identity, "config_blob"), "config_blob__doc__fcf324c38ae49489");

    // The identity is asked for on every call; its letter case does not matter.
    host.document_identity = "/Shows/Plot.vwx";
    const std::string key = MakeDocumentSettingKey(host.document_identity, "cursor");
    EXPECT_EQ(key, "cursor__doc__" + HashIdentityText("/Shows/Plot.vwx"));
    host.document_identity = "/SHOWS/plot.VWX";
    EXPECT_EQ(MakeDocumentSettingKey(host.document_identity, "cursor"), key);
}

DocumentSyncConfig BoundConfig() {
    DocumentSyncConfig config;
    config.document_identity = "/Shows/Plot.vwx";
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show-1";
    config.api_key = "secret";
    config.document_guid = "vwdoc-1a2b";
    return config;
}

TEST(MakeBindingSettingKey, ScopeIsIdentityEndpointShowKeyAndGuid) {
    const DocumentSyncConfig base = BoundConfig();
    const std::string key = MakeBindingSettingKey(base, "pending_apply_ack");
    ASSERT_TRUE(key.starts_with("pending_apply_ack__binding__"));
    // The API key takes part in the scope but must not be readable in the key text.
    EXPECT_EQ(key.find("secret"), std::string::npos);

    // Any loopback port and either loopback spelling share one scope.
    for (const char* url : {"http://127.0.0.1:51511", "http://localhost:8080", "http://127.0.0.1:1/x"}) {
        // Starting again from base leaves the URL as the only difference; the third one also shows
        // that a path after the port is ignored.
        DocumentSyncConfig other = base;
        other.base_url = url;
        EXPECT_EQ(MakeBindingSettingKey(other, "pending_apply_ack"), key) << url;
    }

    // Every other change of scope changes the key.
    const auto changed = [&](auto mutate) {
        // A fresh copy per call keeps changes from adding up, so each inequality proves that one
        // field matters by itself.
        DocumentSyncConfig other = base;
        mutate(other);
        return MakeBindingSettingKey(other, "pending_apply_ack");
    };
    EXPECT_NE(changed([](DocumentSyncConfig& c) { c.api_key = "other"; }), key);
    EXPECT_NE(changed([](DocumentSyncConfig& c) { c.show_id = "show-2"; }), key);
    EXPECT_NE(changed([](DocumentSyncConfig& c) { c.document_guid = "vwdoc-ff"; }), key);
    EXPECT_NE(changed([](DocumentSyncConfig& c) { c.document_identity = "/Shows/Copy.vwx"; }), key);
    EXPECT_NE(changed([](DocumentSyncConfig& c) { c.base_url = "https://127.0.0.1:51000"; }), key);
    EXPECT_NE(changed([](DocumentSyncConfig& c) { c.base_url = "http://127.0.0.2:51000"; }), key);
    EXPECT_NE(MakeBindingSettingKey(base, "fixture_symbol:Spot"), key);
}

TEST(MakeBindingSettingKey, BareLoopbackPrefixIsLocalOtherHostsAreThemselves) {
    // Exactly the 17-character prefix is longer than 16 and counts as local;
    // a non-loopback URL is its own scope.
    DocumentSyncConfig a = BoundConfig();
    DocumentSyncConfig b = BoundConfig();
    a.base_url = "http://127.0.0.1:";
    b.base_url = "http://localhost:";
    EXPECT_EQ(MakeBindingSettingKey(a, "p"), MakeBindingSettingKey(b, "p"));
    a.base_url = "http://host:1";
    b.base_url = "http://host:2";
    EXPECT_NE(MakeBindingSettingKey(a, "p"), MakeBindingSettingKey(b, "p"));
}

}  // namespace
}  // namespace RGSync
