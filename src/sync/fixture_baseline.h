#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/fixture_payload.h"
#include "state/document_sync_config.h"

namespace RGSync {

// The document's stored fixture states together with the text they were read
// from or formatted to. The controller keeps the last one between runs, so
// that a stored text that did not change is compared, not parsed again.
struct FixtureBaseline {
    std::string stored_text;
    FixtureStateTable states;
    bool unreadable = false;  // the text could not be read: no baseline
};

using SharedFixtureBaseline = std::shared_ptr<const FixtureBaseline>;

// The baseline of `stored_text` (an absent text is an empty table): `cached`
// when it was made from the same text, otherwise the text parsed anew.
SharedFixtureBaseline ResolveFixtureBaseline(const SharedFixtureBaseline& cached,
                                             std::optional<std::string> stored_text);

// The baseline an observation leaves behind: one state per payload recorded
// at `now_seconds`, with its stored text.
SharedFixtureBaseline RecordFixtureBaseline(const std::vector<FixturePayload>& payloads, int64_t now_seconds);

}  // namespace RGSync
