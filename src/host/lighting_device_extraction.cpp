#include "host/lighting_device_extraction.h"

#include <utility>

namespace RGSync {
namespace {

class FinishedExtraction final : public LightingDeviceExtraction {
public:
    explicit FinishedExtraction(std::vector<FixturePayload> payloads) : payloads_(std::move(payloads)) {}

    bool ReadSlice(std::chrono::nanoseconds /*budget*/) override { return true; }
    // Read before the change, on purpose: nothing is left to read.
    void NoteDrawingChanged() override {}
    std::vector<FixturePayload> TakePayloads() override { return std::exchange(payloads_, {}); }

private:
    std::vector<FixturePayload> payloads_;
};

}  // namespace

std::unique_ptr<LightingDeviceExtraction> MakeFinishedExtraction(std::vector<FixturePayload> payloads) {
    return std::make_unique<FinishedExtraction>(std::move(payloads));
}

}  // namespace RGSync
