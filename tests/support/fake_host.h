#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/ivw_host.h"

namespace RGSync {

// An in-memory IVWHost for the sync core's tests. Every member is public:
// tests script the inputs and read back what was recorded.
class FakeHost : public IVWHost {
public:
    struct StatusMessage {
        std::string text;
        int32_t kind = 0;
    };
    struct Prompt {
        std::string label;
        std::string default_text;
    };
    struct Extraction {
        StringMap field_mapping;
        ExpectedDeviceUuids expected;
    };

    // The drawing data block's index of a value name: config_blob 1,
    // document_guid 2, last_document_identity 3, portable_version 4, any other
    // name 100 (so all other names share one slot).
    static int DocumentValueIndex(const std::string& name);

    // --- scripted state -----------------------------------------------------
    std::string document_identity = "active-document";
    std::map<std::string, std::string> settings;   // absent key = no value
    std::map<int, std::string> document_block;     // index -> text
    std::optional<std::string> prompt_answer;      // nullopt = the user cancels
    std::vector<FixturePayload> lighting_devices;  // the devices BeginLightingDeviceExtraction reads
    // Devices read per slice of BeginLightingDeviceExtraction; 0 = all in the
    // first slice. A slice reads the devices as lighting_devices holds them
    // at that moment (by UID, listed when the extraction began): a device
    // removed in between is skipped.
    size_t devices_per_slice = 0;
    std::vector<std::string> all_field_names;  // what ExtractAllLightingDeviceFieldNames returns
    ApplyResult apply_result;                  // what ApplyFixtures returns
    // When set, ApplyFixtures answers with this instead of apply_result (a
    // scripted sequence of outcomes, e.g. for re-checked creations).
    std::function<ApplyResult(const std::vector<FixturePayload>&)> apply_handler;
    // When set, answers ReadInstructionTargets (else every target is Unknown).
    std::function<std::vector<TargetReading>(const std::vector<FixturePayload>&)> targets_handler;

    // --- fault injection ----------------------------------------------------
    // The two stores a write can go to.
    enum class Store { Setting, DocumentValue };
    // Consulted before every WriteSetting, ClearSetting and WriteDocumentValue
    // (with the key or value name and the text to be written): when it returns
    // true the write throws std::runtime_error and stores nothing. Refused
    // writes are counted in refused_writes.
    std::function<bool(Store store, const std::string& key, const std::string& value)> write_fault;
    // Refuses every write from the n-th one (1-based, counting writes to both
    // stores from now on) for `count` writes; 0 = every later write.
    void RefuseWritesFrom(int n, int count = 1);
    // While set, ReadSetting and ShowStatusMessage throw std::runtime_error,
    // as a host that refuses the call.
    bool refuse_setting_reads = false;
    bool refuse_status_messages = false;
    // When set, GetDocumentIdentity answers what it returns for the n-th
    // request (1-based, counting identity_requests) instead of
    // document_identity: a host that refuses the file location once answers
    // the untitled identity.
    std::function<std::string(int request)> identity_answer;

    // --- recorded calls -----------------------------------------------------
    std::vector<std::pair<std::string, std::string>>
        setting_writes;                     // WriteSetting and ClearSetting, in order
    // The keys of ReadSetting calls, in order, while record_setting_reads is
    // set (off by default: benchmarks read settings on every tick).
    bool record_setting_reads = false;
    std::vector<std::string> setting_reads;
    std::vector<StatusMessage> status_messages;
    std::vector<Prompt> prompts;
    std::vector<Extraction> extractions;
    std::vector<std::vector<FixturePayload>> apply_calls;
    int identity_requests = 0;
    int field_name_extractions = 0;
    int extraction_slices = 0;  // ReadSlice calls of every extraction begun
    // When each ReadSlice was called, and the budget it was given.
    struct SliceCall {
        std::chrono::steady_clock::time_point called;
        std::chrono::nanoseconds budget;
    };
    std::vector<SliceCall> slice_calls;
    std::function<void()> on_expire_status_message;  // run by ExpireStatusMessage
    int drawing_changes_noted = 0;  // NoteDrawingChanged calls of every extraction begun
    // The threads on which extractions were destroyed, in order (written by
    // whichever thread releases one; read once the run has posted).
    std::vector<std::thread::id> extractions_released_on;
    int sync_log_shows = 0;
    std::vector<std::string> sync_log_entries;  // AppendSyncLogEntry, in order
    int expire_calls = 0;
    int clear_persistent_calls = 0;
    int refused_writes = 0;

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
    void AppendSyncLogEntry(const std::string& text) override;
    void ExpireStatusMessage() override;
    void ClearPersistentStatusMessage() override;

    std::unique_ptr<LightingDeviceExtraction> BeginLightingDeviceExtraction(
        const StringMap& field_mapping, const ExpectedDeviceUuids& expected) override;
    std::vector<std::string> ExtractAllLightingDeviceFieldNames() override;
    ApplyResult ApplyFixtures(const std::vector<FixturePayload>& payloads) override;
    std::vector<TargetReading> ReadInstructionTargets(const std::vector<FixturePayload>& payloads,
                                                      const StringMap& field_mapping) override;

private:
    void CheckWriteFault(Store store, const std::string& key, const std::string& value);
};

}  // namespace RGSync
