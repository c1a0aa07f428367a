#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/apply_result.h"
#include "host/field_catalog.h"
#include "host/fixture_payload.h"
#include "host/lighting_device_extraction.h"
#include "host/target_reading.h"

namespace RGSync {

// Status message kinds of ShowStatusMessage.
enum StatusMessageKind : int32_t {
    kTransientMessage = 0,   // shown for 5 seconds
    kPersistentMessage = 1,  // shown for 300 seconds or until the next successful run
};

// Everything the sync core needs from the host application. All strings are
// UTF-8; an empty optional is a missing value, distinct from an empty text.
// Every call is made on the host's main thread.
class IVWHost {
public:
    virtual ~IVWHost() = default;

    // The active drawing's file location, or "active-document" when it has
    // none. Raises when the host cannot tell (a setting filed under a guessed
    // identity would belong to another drawing).
    virtual std::string GetDocumentIdentity() = 0;

    // Application saved settings (category "RGVectorworksSync").
    virtual std::optional<std::string> ReadSetting(const std::string& key) = 0;
    virtual void WriteSetting(const std::string& key, const std::string& value) = 0;
    virtual void ClearSetting(const std::string& key) = 0;

    // Values stored in the drawing itself.
    virtual std::optional<std::string> ReadDocumentValue(const std::string& name) = 0;
    virtual void WriteDocumentValue(const std::string& name, const std::string& value) = 0;
    virtual void ClearDocumentValues() = 0;

    virtual std::string PromptForText(const std::string& label, const std::string& default_text) = 0;
    virtual void ShowStatusMessage(const std::string& text, int32_t kind) = 0;
    virtual void ShowSyncLog() = 0;
    // Adds one entry to the sync log without showing it in the message area:
    // an account of what a run did, kept for View Sync Log. By default the
    // process's sync log.
    virtual void AppendSyncLogEntry(const std::string& text);
    virtual void ExpireStatusMessage() = 0;
    virtual void ClearPersistentStatusMessage() = 0;

    // The drawing's Lighting Devices, read in slices across host callbacks
    // (see LightingDeviceExtraction).
    virtual std::unique_ptr<LightingDeviceExtraction> BeginLightingDeviceExtraction(
        const StringMap& field_mapping, const ExpectedDeviceUuids& expected) = 0;
    virtual std::vector<std::string> ExtractAllLightingDeviceFieldNames() = 0;
    // The same names gathered in slices across host callbacks (see
    // FieldCatalogGathering). A host that cannot slice gathers them all here.
    virtual std::unique_ptr<FieldCatalogGathering> BeginFieldCatalog() {
        return MakeFinishedCatalog(ExtractAllLightingDeviceFieldNames());
    }
    virtual ApplyResult ApplyFixtures(const std::vector<FixturePayload>& payloads) = 0;
    // ApplyFixtures for the document whose binding-scoped settings keys end
    // in `document_binding` (see MakeBindingSettingKey): an apply that
    // remembers the symbols it used files them under it. By default
    // ApplyFixtures.
    virtual ApplyResult ApplyFixturesToDocument(const std::vector<FixturePayload>& payloads,
                                                const std::string& /*document_binding*/) {
        return ApplyFixtures(payloads);
    }
    // The targets of an apply batch as they stand now, one per payload in
    // order, their fields read with `field_mapping` (the mapping of the
    // reading they are compared with). Never throws: a target the host will
    // not tell is Unknown. By default every one is Unknown.
    virtual std::vector<TargetReading> ReadInstructionTargets(const std::vector<FixturePayload>& payloads,
                                                              const StringMap& field_mapping);
};

}  // namespace RGSync
