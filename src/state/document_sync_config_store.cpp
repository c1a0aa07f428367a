/*
 * Runs whole-record load, save and reset, each through a DocumentScope built for that call, whose
 * constructor first reads the stored state that Store and Reset rely on.
 */
#include "state/document_sync_config_store.h"

#include <optional>
#include <string>
#include <utility>

#include "state/setting_keys.h"

namespace RGSync {
namespace {

constexpr const char* kFixtureStatesName = "fixture_states";

// The number of shards the stored table has (0: one setting).
size_t StoredShardCount(IVWHost& host, const DocumentScope& scope) {
    const std::optional<std::string> main = host.ReadSetting(scope.DocumentKey(kFixtureStatesName));
    if (!main) return 0;
    const std::optional<FixtureStateIndex> index = ParseFixtureStateIndex(*main);
    return index ? index->shard_count : 0;
}

}  // namespace

DocumentSyncConfig LoadDocumentSyncConfig(IVWHost& host) {
    return DocumentScope(host).TakeWithAllTables();
}

void SaveDocumentSyncConfig(IVWHost& host, DocumentSyncConfig config) {
    // DocumentScope can be neither copied nor moved, so the optional lets either constructor build
    // it in place.
    std::optional<DocumentScope> scope;
    if (config.document_identity.empty()) {
        scope.emplace(host);
    } else {
        scope.emplace(host, config.document_identity);
    }
    const StoredFixtureStateTexts texts = FormatStoredFixtureStates(config.fixture_states, StoredShardCount(host, *scope));
    // Without a rewrite, every shard is compared with its stored text, and shards that no index
    // names stay.
    scope->Store(config, {.field_tables = true, .fixture_states = &texts});
}

void ResetDocumentSyncConfig(IVWHost& host) {
    // Settings that the constructor's load judged another drawing's stay.
    DocumentScope(host).Reset();
}

}  // namespace RGSync
