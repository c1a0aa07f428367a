#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/ivw_host.h"

namespace RGSyncSim {

// The Vectorworks adapter as the controller sees it, with two checks on the
// way: every call comes from the main thread, and an apply batch is first
// shown to the simulation (which checks that no instruction of a stopped or
// superseded run reaches the drawing), and so is its result (every field
// reported applied must be in the drawing).
class CheckedHost final : public RGSync::IVWHost {
public:
    using ApplyCheck = std::function<void(const std::vector<RGSync::FixturePayload>&)>;
    using AppliedCheck = std::function<void(const RGSync::ApplyResult&)>;

    CheckedHost(RGSync::IVWHost& inner, std::thread::id main_thread, ApplyCheck check, AppliedCheck applied)
        : inner_(inner), main_thread_(main_thread), check_(std::move(check)), applied_(std::move(applied)) {}

    std::vector<std::string> violations;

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
    std::vector<RGSync::FixturePayload> ExtractLightingDevices(
        const RGSync::StringMap& field_mapping, const std::vector<std::string>& known_fields) override {
        Main("ExtractLightingDevices");
        return inner_.ExtractLightingDevices(field_mapping, known_fields);
    }
    std::vector<std::string> ExtractAllLightingDeviceFieldNames() override {
        Main("ExtractAllLightingDeviceFieldNames");
        return inner_.ExtractAllLightingDeviceFieldNames();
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
    int Main(const char* call) {
        if (std::this_thread::get_id() != main_thread_)
            violations.push_back(std::string(call) + " off the main thread");
        return 0;
    }

    RGSync::IVWHost& inner_;
    std::thread::id main_thread_;
    ApplyCheck check_;
    AppliedCheck applied_;
};

}  // namespace RGSyncSim
