/*
 * Sets up and drives one end-to-end run: a temporary folder with a copy of the example rig, a
 * service, and the headless host that opens the copy. Tests start the service and the host, paste
 * a connection blob through the Start Sync prompt, and then wait on conditions while the host
 * idles. Values are read back from the service's show or from the simulated drawing. The helpers
 * that reach into the service or host dereference them unchecked, so the matching start call must
 * come first.
 */
#include "e2e/e2e_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace RGSyncE2E {

using RGSync::Reference::EventLog;
using RGSync::Reference::ReferenceService;
using RGSync::Reference::ReferenceServiceSettings;

// Works on a snapshot of the text, so threads may keep writing meanwhile. A last line still
// without its newline is included as it stands.
std::vector<std::string> SharedTextStream::LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> lines;
    std::istringstream text(Text());
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with(prefix)) lines.push_back(line);
    }
    return lines;
}

// The buffer sets up no put area, so each single character written arrives here. For end-of-file
// nothing is stored, and a value other than end-of-file is returned because that value would
// signal an error.
SharedTextStream::Buffer::int_type SharedTextStream::Buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard lock(mutex_);
    text_ += traits_type::to_char_type(c);
    return c;
}

// The lock covers one call only: a chunk stays whole, but a line built from several insertions can
// be interleaved with another thread's output.
std::streamsize SharedTextStream::Buffer::xsputn(const char* s, std::streamsize n) {
    std::lock_guard lock(mutex_);
    text_.append(s, static_cast<size_t>(n));
    return n;
}

void EndToEndTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rgsync-e2e-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so the path is only valid to copy after
    // this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    work_dir_ = pattern;
    drawing_path_ = WorkFile("rig.json");
    std::filesystem::copy_file(std::string(RGSYNC_EXAMPLES_DIR) + "/small-rig.json", drawing_path_);
}

void EndToEndTest::TearDown() {
    // The service first: its apply waits end, so the module's worker (joined
    // when the module is unloaded) is not held in a long poll.
    StopService();
    // Shut down before the log is printed, so that the log includes what happens during unloading.
    // Tests that start no host leave the pointer null.
    if (host_) host_->Shutdown();
    if (HasFailure()) std::cout << "---- service log\n" << service_log_.Text() << "----\n";
    host_.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of the teardown.
    std::filesystem::remove_all(work_dir_, ignored);
}

ReferenceService& EndToEndTest::StartService(int port, RGSync::Reference::FieldValues field_mapping) {
    ReferenceServiceSettings settings;
    settings.show_id = kShowId;
    settings.api_key = kApiKey;
    settings.field_mapping = std::move(field_mapping);
    // The log is created once and shared by restarted services, so its lines span the whole test.
    // The service itself is new each time, and with it the show.
    if (!event_log_) event_log_ = std::make_unique<EventLog>(service_log_);
    service_ = std::make_unique<ReferenceService>(settings, *event_log_);
    service_->Start(port);
    return *service_;
}

void EndToEndTest::StopService() {
    // The stopped object is kept, so its show can still be read. A test may stop the service
    // itself, after which the teardown calls this again.
    if (service_) service_->Stop();
}

RGSyncHeadless::HeadlessSession& EndToEndTest::StartHost(std::ostream& out) {
    host_ = std::make_unique<RGSyncHeadless::HeadlessSession>(
        RGSyncHeadless::SessionOptions{.module_path = RGSYNC_MODULE_PATH,
                                       .resource_root = RGSYNC_RESOURCE_ROOT,
                                       .settings_path = WorkFile("settings.json")},
        out);
    host_->Open(drawing_path_);
    return *host_;
}

::testing::AssertionResult EndToEndTest::WaitFor(const std::function<bool()>& holds,
                                                 const std::string& what) {
    if (host_->IdleUntil(holds, kWait)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "timed out waiting for " << what;
}

::testing::AssertionResult EndToEndTest::WaitForMessage(const std::string& text) {
    return WaitFor([&] { return host_->ConsumeMessage(text); }, "the message \"" + text + "\"");
}

void EndToEndTest::StartSync(const std::string& blob) {
    // The answer is queued first because choosing the menu command opens the prompt that takes it.
    host_->QueueAnswer(VWSim::DialogAnswer::OkWithText(blob));
    host_->ChooseMenu("Start Sync");
}

::testing::AssertionResult EndToEndTest::StartSyncAndWaitForFirstSync(const std::string& blob) {
    // Needs the reference service, since the counters and fixtures come from Show(). A test with
    // the fake service uses StartSync and waits for messages instead.
    StartSync(blob);
    if (auto started = WaitForMessage("Rigbinder Sync started."); !started) return started;
    // The plug-in waits for the show's changes only once it has taken in the
    // result of its baseline: from then on edits are counted as local changes.
    return WaitFor(
        [&] {
            const auto counters = Show().Counters();
            return counters.syncs_completed >= 1 && counters.waits >= 1 &&
                   Show().Fixtures().size() == kRigDevices;
        },
        "the first sync and the plug-in's first apply wait");
}

std::optional<RGSync::Reference::ShowFixture> EndToEndTest::ShowFixture(const std::string& uuid) const {
    return service_->show().FindFixture(uuid);
}

std::string EndToEndTest::ShowField(const std::string& uuid, const std::string& field) const {
    const auto fixture = ShowFixture(uuid);
    if (!fixture) return "(none)";
    auto it = fixture->fields.find(field);
    return it == fixture->fields.end() ? "(none)" : it->second;
}

// The two fallback texts differ, so a failed comparison tells a missing device from a missing
// field.
std::string EndToEndTest::DrawingField(const std::string& uuid, const std::string& field) {
    const VWSdk::ObjectHandle device = RGSyncHeadless::FindDevice(host_->Sim(), uuid);
    if (!device) return "(no device " + uuid + ")";
    return RGSyncHeadless::ReadDeviceField(host_->Sim(), device, field).value_or("(no field " + field + ")");
}

}  // namespace RGSyncE2E
