#include "sync/fixture_baseline.h"

#include <utility>

#include "state/document_sync_config_store.h"
#include "state/fixture_states.h"
#include "sync/apply_outcomes.h"

namespace RGSync {

SharedFixtureBaseline ResolveFixtureBaseline(const SharedFixtureBaseline& cached,
                                             std::optional<std::string> stored_text) {
    std::string text = stored_text ? std::move(*stored_text) : std::string();
    if (cached && cached->stored_text == text) return cached;
    auto baseline = std::make_shared<FixtureBaseline>();
    StoredFixtureStates read = ReadStoredFixtureStates(text);
    baseline->states = std::move(read.table);
    baseline->unreadable = read.unreadable;
    baseline->stored_text = std::move(text);
    return baseline;
}

SharedFixtureBaseline RecordFixtureBaseline(const std::vector<FixturePayload>& payloads,
                                            int64_t now_seconds) {
    auto baseline = std::make_shared<FixtureBaseline>();
    baseline->states = BuildFixtureStates(payloads, now_seconds);
    baseline->stored_text = FormatFixtureStates(baseline->states);
    return baseline;
}

}  // namespace RGSync
