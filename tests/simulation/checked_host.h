#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/ivw_host.h"

namespace RGSyncSim {

// The Vectorworks adapter as the controller sees it, with checks on the way:
// every call comes from the main thread, and an apply batch is first shown
// to the simulation (which checks that no instruction of a stopped or
// superseded run reaches the drawing), and so is its result (every field
// reported applied must be in the drawing). The drawing is read in slices of
// a number of devices the seed chooses, never by the time a slice took, so
// that a seed replays the same way in every build.
class CheckedHost final : public RGSync::IVWHost {
public:
    using ApplyCheck = std::function<void(const std::vector<RGSync::FixturePayload>&)>;
    using AppliedCheck = std::function<void(const RGSync::ApplyResult&)>;

    CheckedHost(RGSync::IVWHost& inner, std::thread::id main_thread, int32_t devices_per_slice,
                ApplyCheck check, AppliedCheck applied)
        : inner_(inner),
          main_thread_(main_thread),
          devices_per_slice_(devices_per_slice),
          check_(std::move(check)),
          applied_(std::move(applied)) {}

    std::vector<std::string> violations;
    // Told whenever a reading of the drawing begins.
    std::function<void()> reading_begun;

    std::string GetDocumentIdentity() override {
        return Main("GetDocumentIdentity"), inner_.GetDocumentIdentity();
    }
    std::optional<std::string> ReadSetting(const std::string& key) override {
        Main("ReadSetting");
        return inner_.ReadSetting(key);
    }
    void WriteSetting(const std::string& key, const std::string& value) override {
        Main("WriteSetting");
        inner_.WriteSetting(key, value);
    }
    void ClearSetting(const std::string& key) override {
        Main("ClearSetting");
        inner_.ClearSetting(key);
    }
    std::optional<std::string> ReadDocumentValue(const std::string& name) override {
        Main("ReadDocumentValue");
        return inner_.ReadDocumentValue(name);
    }
    void WriteDocumentValue(const std::string& name, const std::string& value) override {
        Main("WriteDocumentValue");
        inner_.WriteDocumentValue(name, value);
    }
    void ClearDocumentValues() override {
        Main("ClearDocumentValues");
        inner_.ClearDocumentValues();
    }
    std::string PromptForText(const std::string& label, const std::string& default_text) override {
        Main("PromptForText");
        return inner_.PromptForText(label, default_text);
    }
    void ShowStatusMessage(const std::string& text, int32_t kind) override {
        Main("ShowStatusMessage");
        messages.push_back(text);
        inner_.ShowStatusMessage(text, kind);
    }
    void ShowSyncLog() override {
        Main("ShowSyncLog");
        inner_.ShowSyncLog();
    }
    void ExpireStatusMessage() override {
        Main("ExpireStatusMessage");
        inner_.ExpireStatusMessage();
    }
    void ClearPersistentStatusMessage() override {
        Main("ClearPersistentStatusMessage");
        inner_.ClearPersistentStatusMessage();
    }
    std::unique_ptr<RGSync::LightingDeviceExtraction> BeginLightingDeviceExtraction(
        const RGSync::StringMap& field_mapping, const RGSync::ExpectedDeviceUuids& expected) override {
        Main("BeginLightingDeviceExtraction");
        if (reading_begun) reading_begun();
        return std::make_unique<SteppedExtraction>(*this, inner_.BeginLightingDeviceExtraction(field_mapping, expected));
    }
    std::vector<std::string> ExtractAllLightingDeviceFieldNames() override {
        Main("ExtractAllLightingDeviceFieldNames");
        return inner_.ExtractAllLightingDeviceFieldNames();
    }
    std::unique_ptr<RGSync::FieldCatalogGathering> BeginFieldCatalog() override {
        Main("BeginFieldCatalog");
        return std::make_unique<SteppedCatalog>(*this, inner_.BeginFieldCatalog());
    }
    RGSync::ApplyResult ApplyFixturesToDocument(const std::vector<RGSync::FixturePayload>& payloads,
                                                const std::string& document_binding) override {
        Main("ApplyFixturesToDocument");
        check_(payloads);
        RGSync::ApplyResult result = inner_.ApplyFixturesToDocument(payloads, document_binding);
        applied_(result);
        return result;
    }
    std::vector<RGSync::TargetReading> ReadInstructionTargets(const std::vector<RGSync::FixturePayload>& payloads,
                                                              const RGSync::StringMap& field_mapping) override {
        Main("ReadInstructionTargets");
        return inner_.ReadInstructionTargets(payloads, field_mapping);
    }
    RGSync::ApplyResult ApplyFixtures(const std::vector<RGSync::FixturePayload>& payloads) override {
        Main("ApplyFixtures");
        check_(payloads);
        RGSync::ApplyResult result = inner_.ApplyFixtures(payloads);
        applied_(result);
        return result;
    }

    std::vector<std::string> messages;  // every status message, in order

private:
    class SteppedExtraction final : public RGSync::LightingDeviceExtraction {
    public:
        SteppedExtraction(CheckedHost& host, std::unique_ptr<RGSync::LightingDeviceExtraction> inner)
            : host_(host), inner_(std::move(inner)) {}
        bool ReadSlice(std::chrono::nanoseconds /*budget*/) override {
            host_.Main("ReadSlice");
            // A budget of nothing reads exactly one device per call.
            for (int32_t i = 0; i < host_.devices_per_slice_; ++i) {
                if (inner_->ReadSlice(std::chrono::nanoseconds::zero())) return true;
            }
            return false;
        }
        // The walk starts over after a change: passed on, not swallowed.
        void NoteDrawingChanged() override { inner_->NoteDrawingChanged(); }
        // No host call: the worker builds the payloads from the slices.
        std::vector<RGSync::FixturePayload> TakePayloads() override { return inner_->TakePayloads(); }

    private:
        CheckedHost& host_;
        std::unique_ptr<RGSync::LightingDeviceExtraction> inner_;
    };

    class SteppedCatalog final : public RGSync::FieldCatalogGathering {
    public:
        SteppedCatalog(CheckedHost& host, std::unique_ptr<RGSync::FieldCatalogGathering> inner)
            : host_(host), inner_(std::move(inner)) {}
        bool ReadSlice(std::chrono::nanoseconds /*budget*/) override {
            host_.Main("ReadSlice");
            for (int32_t i = 0; i < host_.devices_per_slice_; ++i) {
                if (inner_->ReadSlice(std::chrono::nanoseconds::zero())) return true;
            }
            return false;
        }
        void NoteDrawingChanged() override { inner_->NoteDrawingChanged(); }
        std::vector<std::string> TakeNames() override { return inner_->TakeNames(); }

    private:
        CheckedHost& host_;
        std::unique_ptr<RGSync::FieldCatalogGathering> inner_;
    };

    int Main(const char* call) {
        if (std::this_thread::get_id() != main_thread_)
            violations.push_back(std::string(call) + " off the main thread");
        return 0;
    }

    RGSync::IVWHost& inner_;
    std::thread::id main_thread_;
    int32_t devices_per_slice_;
    ApplyCheck check_;
    AppliedCheck applied_;
};

}  // namespace RGSyncSim
