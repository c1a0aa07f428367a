#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ivw_host.h"
#include "host/vw2026/status_message_timer.h"
#include "log/sync_log.h"

namespace RGSync {

// The saved-settings category of every setting the plug-in keeps.
inline constexpr const char* kSettingsCategory = "RGVectorworksSync";
// The identity of a drawing that has no file location (untitled, or a host
// that cannot say).
inline constexpr const char* kUntitledDocumentIdentity = "active-document";

// IVWHost on the host-platform interface (sdk/). Every call reaches the host
// that is current at that moment (VWSdk::CurrentHost), so a notification
// handler that swaps the current host is served by the right one. Calls come
// from the host's main thread only; the adapter takes no lock.
class VW2026HostAdapter final : public IVWHost {
public:
    // The steady clock and the process's sync log.
    VW2026HostAdapter();
    VW2026HostAdapter(MonotonicClock clock, SyncLog& log);

    std::string GetDocumentIdentity() override;

    std::optional<std::string> ReadSetting(const std::string& key) override;
    void WriteSetting(const std::string& key, const std::string& value) override;
    void ClearSetting(const std::string& key) override;

    std::optional<std::string> ReadDocumentValue(const std::string& name) override;
    void WriteDocumentValue(const std::string& name, const std::string& value) override;
    void ClearDocumentValues() override;

    std::string PromptForText(const std::string& label, const std::string& default_text) override;
    void ShowStatusMessage(const std::string& text, int32_t kind) override;
    void ShowSyncLog() override;
    void ExpireStatusMessage() override;
    void ClearPersistentStatusMessage() override;

    std::unique_ptr<LightingDeviceExtraction> BeginLightingDeviceExtraction(
        const StringMap& field_mapping, const ExpectedDeviceUuids& expected) override;
    std::vector<std::string> ExtractAllLightingDeviceFieldNames() override;
    std::unique_ptr<FieldCatalogGathering> BeginFieldCatalog() override;
    ApplyResult ApplyFixtures(const std::vector<FixturePayload>& payloads) override;
    ApplyResult ApplyFixturesToDocument(const std::vector<FixturePayload>& payloads,
                                        const std::string& document_binding) override;
    std::vector<TargetReading> ReadInstructionTargets(const std::vector<FixturePayload>& payloads,
                                                      const StringMap& field_mapping) override;

    // The status-message timer, for inspection.
    const StatusMessageTimer& MessageTimer() const { return timer_; }

private:
    void ClearMessageArea();

    SyncLog& log_;
    StatusMessageTimer timer_;
};

// The one adapter of the process, created on first use and destroyed when the
// module is unloaded.
VW2026HostAdapter& GetVW2026HostAdapter();

}  // namespace RGSync
