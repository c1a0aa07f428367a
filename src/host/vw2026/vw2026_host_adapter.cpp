#include "host/vw2026/vw2026_host_adapter.h"

#include <exception>
#include <utility>

#include "apply/apply_driver.h"
#include "host/vw2026/document_values.h"
#include "host/vw2026/instruction_targets.h"
#include "host/vw2026/lighting_device_extraction.h"
#include "host/vw2026/text_prompt.h"
#include "log/viewer/sync_log_viewer.h"
#include "sdk/current_host.h"

namespace RGSync {

VW2026HostAdapter::VW2026HostAdapter() : VW2026HostAdapter(SteadyClockNow, ProcessSyncLog()) {}

VW2026HostAdapter::VW2026HostAdapter(MonotonicClock clock, SyncLog& log)
    : log_(log), timer_(std::move(clock)) {}

std::string VW2026HostAdapter::GetDocumentIdentity() {
    VWSdk::IHost* host = VWSdk::CurrentHost();
    if (host == nullptr) return kUntitledDocumentIdentity;
    const auto file = VWSdk::AcquireComponent<VWSdk::IFileIdentifier>(*host);
    // Without the component the drawing's identity is unknown. Taking the
    // untitled identity instead would file this drawing's configuration
    // under the key every untitled drawing shares, and another drawing
    // could then sync into this one's show.
    if (!file) throw VWSdk::HostError("The host did not provide the document's file identifier.");
    VWSdk::IDocumentService& document = host->Document();
    const auto file_location = [&]() -> std::string {
        return document.FillActiveDocumentFile(*file) ? file->GetPathText() : std::string();
    };
    if (std::string path = file_location(); !path.empty()) return path;
    // The host answers "no file" both for a drawing never saved and when it
    // refuses to say. Taken for untitled, a refusal would file this drawing's
    // settings under the identity every untitled drawing shares. A drawing
    // that records having been stored under a file is asked once more: a
    // refusal seldom repeats, while a drawing made from a saved one (a
    // template) answers the same again and is untitled.
    const std::optional<std::string> recorded = ReadDrawingValue(document, "last_document_identity");
    if (recorded && *recorded != kUntitledDocumentIdentity) {
        if (std::string path = file_location(); !path.empty()) return path;
    }
    return kUntitledDocumentIdentity;
}

std::optional<std::string> VW2026HostAdapter::ReadSetting(const std::string& key) {
    return VWSdk::RequireHost().Settings().ReadSavedSetting(kSettingsCategory, key);
}

void VW2026HostAdapter::WriteSetting(const std::string& key, const std::string& value) {
    VWSdk::RequireHost().Settings().WriteSavedSetting(kSettingsCategory, key, value);
}

void VW2026HostAdapter::ClearSetting(const std::string& key) {
    VWSdk::RequireHost().Settings().WriteSavedSetting(kSettingsCategory, key, "");
}

std::optional<std::string> VW2026HostAdapter::ReadDocumentValue(const std::string& name) {
    VWSdk::IHost* host = VWSdk::CurrentHost();
    if (host == nullptr) return std::nullopt;
    return ReadDrawingValue(host->Document(), name);
}

void VW2026HostAdapter::WriteDocumentValue(const std::string& name, const std::string& value) {
    if (VWSdk::IHost* host = VWSdk::CurrentHost()) WriteDrawingValue(host->Document(), name, value);
}

void VW2026HostAdapter::ClearDocumentValues() {
    if (VWSdk::IHost* host = VWSdk::CurrentHost()) ClearDrawingValues(host->Document());
}

std::string VW2026HostAdapter::PromptForText(const std::string& label, const std::string& default_text) {
    VWSdk::IHost* host = VWSdk::CurrentHost();
    if (host == nullptr) return default_text;
    return RunTextPrompt(host->Interface(), label, default_text);
}

void VW2026HostAdapter::ShowStatusMessage(const std::string& text, int32_t kind) {
    log_.Append(text);
    timer_.Start(kind);
    // Without a host there is no message area; the message is still logged.
    if (VWSdk::IHost* host = VWSdk::CurrentHost()) host->Interface().ShowMessageBar(text);
}

void VW2026HostAdapter::ShowSyncLog() {
    // The log's copy is taken first: its lock is never held across host calls.
    const std::string text = log_.Format();
    VWSdk::IHost* host = VWSdk::CurrentHost();
    if (host != nullptr && ShowSyncLogDialog(host->Interface(), text)) return;
    timer_.Start(kTransientMessage);
    if (host != nullptr) host->Interface().ShowMessageBar(text);
}

void VW2026HostAdapter::ExpireStatusMessage() {
    if (timer_.ExpireIfDue()) ClearMessageArea();
}

void VW2026HostAdapter::ClearPersistentStatusMessage() {
    if (timer_.ClearIfPersistent()) ClearMessageArea();
}

void VW2026HostAdapter::ClearMessageArea() {
    try {
        VWSdk::IHost* host = VWSdk::CurrentHost();
        if (host == nullptr) return;
        if (const auto area = VWSdk::AcquireComponent<VWSdk::IMessageArea>(*host)) area->SetMessage("");
    } catch (const std::exception&) {
        // A message that cannot be cleared is left for the next one to replace.
    }
}

std::unique_ptr<LightingDeviceExtraction> VW2026HostAdapter::BeginLightingDeviceExtraction(
    const StringMap& field_mapping, const ExpectedDeviceUuids& expected) {
    return BeginSlicedLightingDeviceExtraction(field_mapping, expected);
}

std::vector<std::string> VW2026HostAdapter::ExtractAllLightingDeviceFieldNames() {
    // A drawing that cannot be searched must not read as a drawing without
    // Lighting Devices, so a missing host raises.
    return RGSync::ExtractAllLightingDeviceFieldNames(VWSdk::RequireHost());
}

std::unique_ptr<FieldCatalogGathering> VW2026HostAdapter::BeginFieldCatalog() { return BeginSlicedFieldCatalog(); }

ApplyResult VW2026HostAdapter::ApplyFixtures(const std::vector<FixturePayload>& payloads) {
    // No document binding: no symbol is remembered or recalled.
    return ApplyVectorworksFixtures(payloads, std::nullopt);
}

ApplyResult VW2026HostAdapter::ApplyFixturesToDocument(const std::vector<FixturePayload>& payloads,
                                                       const std::string& document_binding) {
    // The adapter's own saved settings hold the apply engine's symbol memory.
    return ApplyVectorworksFixtures(payloads, SymbolMemory{this, document_binding});
}

std::vector<TargetReading> VW2026HostAdapter::ReadInstructionTargets(const std::vector<FixturePayload>& payloads,
                                                                      const StringMap& field_mapping) {
    VWSdk::IHost* host = VWSdk::CurrentHost();
    if (host == nullptr) return IVWHost::ReadInstructionTargets(payloads, field_mapping);
    return RGSync::ReadInstructionTargets(*host, payloads, field_mapping);
}

VW2026HostAdapter& GetVW2026HostAdapter() {
    static VW2026HostAdapter adapter;
    return adapter;
}

}  // namespace RGSync
