#pragma once

#include <cstdint>
#include <string_view>

namespace RGSync {

// Trigger names say why a run happens. They are compared as exact,
// case-sensitive byte strings; a name outside the vocabulary has priority 10,
// observes the drawing and has no other property.

// Priority in the single pending slot: a queued trigger is only replaced by
// one of equal or higher priority.
int32_t TriggerPriority(std::string_view trigger);

// Starts a run even inside the back-off window after failures.
bool BypassesRetryDelay(std::string_view trigger);

// The run extracts and observes the drawing (or sends an inventory).
bool ObservesDrawing(std::string_view trigger);

// The run observes in full mode; a successful observing run of such a
// trigger also establishes the document's baseline.
bool ForcesFullObservation(std::string_view trigger);

// Fixtures are compared with their stored state for this trigger; never
// before the document has a baseline.
bool IsLocalChangeTrigger(std::string_view trigger, bool document_ready);

// Already names a local edit: a run that finds local changes keeps it instead
// of being renamed "vw_edit".
bool ReportsLocalEdits(std::string_view trigger);

}  // namespace RGSync
