/*
 * Wraps names gathered in advance in the slice interface, so a caller can drive them like a
 * gathering spread over several callbacks.
 */
#include "host/field_catalog.h"

#include <utility>

namespace RGSync {
namespace {

class FinishedCatalog final : public FieldCatalogGathering {
public:
    explicit FinishedCatalog(std::vector<std::string> names) : names_(std::move(names)) {}

    bool ReadSlice(std::chrono::nanoseconds /*budget*/) override { return true; }
    void NoteDrawingChanged() override {}
    // Exchanging leaves a definitely empty vector behind, so a second call returns no names.
    std::vector<std::string> TakeNames() override { return std::exchange(names_, {}); }

private:
    std::vector<std::string> names_;
};

}  // namespace

std::unique_ptr<FieldCatalogGathering> MakeFinishedCatalog(std::vector<std::string> names) {
    return std::make_unique<FinishedCatalog>(std::move(names));
}

}  // namespace RGSync
