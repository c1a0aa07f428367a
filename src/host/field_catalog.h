#pragma once

// Gathering the weekly field catalog (every field name the drawing's
// Lighting Devices offer) in slices, so that no single host callback holds
// the main thread for the whole drawing.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace RGSync {

class FieldCatalogGathering {
public:
    virtual ~FieldCatalogGathering() = default;

    // Gathers the names of further devices until every device is done or
    // `budget` is spent (at least one device per call, so every call makes
    // progress). True once every device is done.
    virtual bool ReadSlice(std::chrono::nanoseconds budget) = 0;

    // The drawing changed since the last slice (a device may have moved from
    // ahead of the gathering to behind it): the next slice makes sure every
    // device still present is met. Called on the main thread between slices.
    virtual void NoteDrawingChanged() = 0;

    // The names gathered, without duplicates, sorted ignoring ASCII letter
    // case. Meant for after the last slice; the gathering is empty afterwards.
    // None when the gathering gave up (the drawing kept changing under it):
    // no catalog is sent then.
    virtual std::vector<std::string> TakeNames() = 0;
};

// A catalog whose names were all gathered at once: its first slice ends it.
std::unique_ptr<FieldCatalogGathering> MakeFinishedCatalog(std::vector<std::string> names);

}  // namespace RGSync
