/*
 * Answers host calls from public maps and scripted values, and records calls in lists and counters
 * for tests to inspect. Setting and document-value writes pass one fault check before touching
 * storage, so a refused write changes neither map. Device extraction is a separate object that
 * holds a reference to the host and reads its device list slice by slice, so the host must outlive
 * it. Nothing here takes a lock; tests that involve other threads must order their accesses
 * themselves.
 */
#include "support/fake_host.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

namespace RGSync {

int FakeHost::DocumentValueIndex(const std::string& name) {
    if (name == "config_blob") return 1;
    if (name == "document_guid") return 2;
    if (name == "last_document_identity") return 3;
    if (name == "portable_version") return 4;
    return 100;
}

std::string FakeHost::GetDocumentIdentity() {
    ++identity_requests;
    return identity_answer ? identity_answer(identity_requests) : document_identity;
}

std::optional<std::string> FakeHost::ReadSetting(const std::string& key) {
    // A refused read throws before it is recorded, so it never appears in setting_readings' place
    // in setting_reads.
    if (refuse_setting_reads) throw std::runtime_error("settings read refused");
    if (record_setting_reads) setting_reads.push_back(key);
    const auto found = settings.find(key);
    if (found == settings.end()) return std::nullopt;
    // A cleared setting is still present and comes back as an empty string; only an absent key
    // gives nullopt.
    return found->second;
}

void FakeHost::RefuseWritesFrom(int n, int count) {
    // Shared ownership keeps one count even when the std::function is copied; each call of
    // RefuseWritesFrom starts again at zero.
    auto seen = std::make_shared<int>(0);
    write_fault = [seen, n, count](Store, const std::string&, const std::string&) {
        const int index = ++*seen;
        // With n = 3 and count = 2, writes 3 and 4 are refused and write 5 passes, since 5 < 3 + 2
        // is false.
        return index >= n && (count == 0 || index < n + count);
    };
}

void FakeHost::CheckWriteFault(Store store, const std::string& key, const std::string& value) {
    if (!write_fault || !write_fault(store, key, value)) return;
    ++refused_writes;
    throw std::runtime_error("The host refused to store " + key + ".");
}

void FakeHost::WriteSetting(const std::string& key, const std::string& value) {
    CheckWriteFault(Store::Setting, key, value);
    settings[key] = value;
    setting_writes.emplace_back(key, value);
}

void FakeHost::ClearSetting(const std::string& key) {
    // Stores an empty string rather than erasing the key, so clearing meets the same fault check
    // and is recorded as a write.
    WriteSetting(key, "");
}

std::optional<std::string> FakeHost::ReadDocumentValue(const std::string& name) {
    if (name.empty()) return std::nullopt;
    const auto found = document_block.find(DocumentValueIndex(name));
    // Empty text reads as no value, unlike in ReadSetting.
    if (found == document_block.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

void FakeHost::WriteDocumentValue(const std::string& name, const std::string& value) {
    // Returns before the fault check, so a nameless write does not use up a count of
    // RefuseWritesFrom.
    if (name.empty()) return;
    CheckWriteFault(Store::DocumentValue, name, value);
    document_block[DocumentValueIndex(name)] = value;
}

void FakeHost::ClearDocumentValues() {
    // Bypasses write_fault, so clearing the block cannot be refused.
    document_block.clear();
}

std::string FakeHost::PromptForText(const std::string& label, const std::string& default_text) {
    prompts.push_back({label, default_text});
    // A cancelled prompt returns the default text, so callers cannot tell it from an accepted
    // default.
    return prompt_answer ? *prompt_answer : default_text;
}

void FakeHost::ShowStatusMessage(const std::string& text, int32_t kind) {
    if (refuse_status_messages) throw std::runtime_error("message bar refused");
    status_messages.push_back({text, kind});
}

void FakeHost::ShowSyncLog() {
    ++sync_log_shows;
}

void FakeHost::AppendSyncLogEntry(const std::string& text) {
    sync_log_entries.push_back(text);
}

void FakeHost::ExpireStatusMessage() {
    ++expire_calls;
    if (on_expire_status_message) on_expire_status_message();
}

void FakeHost::ClearPersistentStatusMessage() {
    ++clear_persistent_calls;
}

namespace {

class FakeSlicedExtraction final : public LightingDeviceExtraction {
public:
    explicit FakeSlicedExtraction(FakeHost& host) : host_(host) {
        // UIDs are copied, not pointers, because a test may change the device vector between
        // slices. Devices added later are not picked up.
        for (const auto& device : host.lighting_devices) uids_.push_back(device.vectorworks_uid);
    }
    ~FakeSlicedExtraction() override { host_.extractions_released_on.push_back(std::this_thread::get_id()); }

    bool ReadSlice(std::chrono::nanoseconds budget) override {
        ++host_.extraction_slices;
        host_.slice_calls.push_back({std::chrono::steady_clock::now(), budget});
        // The budget is only recorded; the device count alone ends a slice. Five devices at two
        // per slice take three calls, with next_ at 2, 4 and 5. A removed device still uses up its
        // place in the slice.
        const size_t per_slice = host_.devices_per_slice == 0 ? uids_.size() : host_.devices_per_slice;
        for (size_t read = 0; read < per_slice && next_ < uids_.size(); ++read, ++next_) {
            if (const FixturePayload* device = Find(next_)) payloads_.push_back(*device);
        }
        return next_ >= uids_.size();
    }

    void NoteDrawingChanged() override { ++host_.drawing_changes_noted; }

    // Leaves an empty list behind, so a second call returns only what was read since.
    std::vector<FixturePayload> TakePayloads() override { return std::exchange(payloads_, {}); }

private:
    // The listed device as it is now: still at its place, or moved; nullptr
    // when it was removed.
    const FixturePayload* Find(size_t listed) const {
        const auto& devices = host_.lighting_devices;
        // The bounds check matters because the list may have shrunk since the UIDs were taken.
        if (listed < devices.size() && devices[listed].vectorworks_uid == uids_[listed])
            return &devices[listed];
        for (const auto& device : devices) {
            if (device.vectorworks_uid == uids_[listed]) return &device;
        }
        return nullptr;
    }

    FakeHost& host_;
    std::vector<std::string> uids_;
    size_t next_ = 0;
    std::vector<FixturePayload> payloads_;
};

}  // namespace

std::unique_ptr<LightingDeviceExtraction> FakeHost::BeginLightingDeviceExtraction(
    const StringMap& field_mapping, const ExpectedDeviceUuids& expected) {
    // The mapping and expected UUIDs are only recorded; they do not alter the payloads.
    extractions.push_back({field_mapping, expected});
    return std::make_unique<FakeSlicedExtraction>(*this);
}

std::vector<std::string> FakeHost::ExtractAllLightingDeviceFieldNames() {
    ++field_name_extractions;
    return all_field_names;
}

ApplyResult FakeHost::ApplyFixtures(const std::vector<FixturePayload>& payloads) {
    // Recorded first, so a handler that looks at apply_calls finds the current call there.
    apply_calls.push_back(payloads);
    if (apply_handler) return apply_handler(payloads);
    return apply_result;
}

std::vector<TargetReading> FakeHost::ReadInstructionTargets(const std::vector<FixturePayload>& payloads,
                                                            const StringMap& field_mapping) {
    if (targets_handler) return targets_handler(payloads);
    // The qualified name calls the base version directly; an unqualified call would come back here
    // without end.
    return IVWHost::ReadInstructionTargets(payloads, field_mapping);
}

}  // namespace RGSync
