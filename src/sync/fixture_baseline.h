#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fixture_payload.h"
#include "host/lighting_device_extraction.h"
#include "state/document_sync_config.h"
#include "state/document_sync_config_store.h"

namespace RGSync {

// The document's stored fixture states together with the texts they were
// read from or formatted to. The controller keeps the last one between runs,
// so that a stored table that did not change is neither read nor parsed again.
struct FixtureBaseline {
    StoredFixtureStateTexts stored;
    FixtureStateTable states;
    bool unreadable = false;  // the texts could not be read: no baseline
    // For a baseline recorded over an earlier one: what a save must write
    // when the stored table is still that earlier one.
    FixtureStateRewrite rewrite;
    // Views of the UUIDs `states` holds, made with it (ExpectedUuidsOf).
    std::vector<std::string_view> uuids;
};

using SharedFixtureBaseline = std::shared_ptr<const FixtureBaseline>;

// The devices a baseline holds, for an extraction that walks the drawing;
// the views keep the baseline alive.
ExpectedDeviceUuids ExpectedUuidsOf(const SharedFixtureBaseline& baseline);

// The devices a baseline (may be null) holds and the devices applied since it
// was recorded, for an extraction that walks the drawing; null when there are
// none. The views keep both alive.
ExpectedDeviceUuids ExpectedUuidsOf(const SharedFixtureBaseline& baseline, const std::vector<std::string>& applied);

// The baseline of what a load read: `cached` when the stored table is the
// one it was made from, otherwise the texts parsed anew. No reading (a load
// that did not look at the table) is an empty table.
SharedFixtureBaseline ResolveFixtureBaseline(const SharedFixtureBaseline& cached,
                                             std::optional<FixtureStatesReading> reading);

// The baseline an observation leaves behind: one state per payload recorded
// at `now_seconds`, with its stored texts. A state equal to the one `previous`
// holds for its UUID but for the time keeps that state, time included, so
// that only shards with a changed, added or removed state get new texts;
// those make up the rewrite over `previous` (null: every shard is new).
SharedFixtureBaseline RecordFixtureBaseline(const std::vector<FixturePayload>& payloads, int64_t now_seconds,
                                            const FixtureBaseline* previous);

}  // namespace RGSync
