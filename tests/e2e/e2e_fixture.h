#pragma once

// End-to-end tests: the built module Rigbinder-Sync.vlb loaded into the
// simulated Vectorworks by the headless host, syncing the example rig with a
// service on loopback (the reference service, or the fake one where a test
// needs answers no real service gives). Every wait is on a condition, with
// bounds generous enough for a loaded machine under the sanitizers.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "headless_host/headless_session.h"
#include "reference_service/event_log.h"
#include "reference_service/reference_service.h"

namespace RGSyncE2E {

inline constexpr std::chrono::seconds kWait{60};

// The UUIDs of the example rig's Lighting Devices (examples/small-rig.json).
inline constexpr const char* kDevice1 = "6F1C2A10-0001-4000-8000-000000000001";
inline constexpr const char* kDevice2 = "6F1C2A10-0001-4000-8000-000000000002";
inline constexpr const char* kDevice3 = "6F1C2A10-0001-4000-8000-000000000003";
inline constexpr const char* kDevice4 = "6F1C2A10-0001-4000-8000-000000000004";
inline constexpr size_t kRigDevices = 7;

// An output stream that threads may write to while the test reads it.
class SharedTextStream : public std::ostream {
public:
    SharedTextStream() : std::ostream(&buffer_) {}
    std::string Text() const { return buffer_.Text(); }
    // The lines that start with `prefix`.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const;

private:
    class Buffer : public std::streambuf {
    public:
        std::string Text() const {
            std::lock_guard lock(mutex_);
            return text_;
        }

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

    private:
        mutable std::mutex mutex_;
        std::string text_;
    };
    Buffer buffer_;
};

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The reference service on `port` (a port number or one of
    // ReferenceService's choices), with a fixed show id and API key so that a
    // restarted service accepts the same drawing.
    RGSync::Reference::ReferenceService& StartService(
        int port = RGSync::Reference::ReferenceService::kAnyPortOutsideDiscoveryRange,
        RGSync::Reference::FieldValues field_mapping = RGSync::Reference::DefaultFieldMapping());
    void StopService();
    RGSync::Reference::ReferenceShow& Show() { return service_->show(); }
    // The connection blob the desktop app gives the user for this service.
    std::string Blob() const { return service_->connection_blob(); }
    std::string ServiceLog() const { return service_log_.Text(); }
    std::vector<std::string> ServiceLines(const std::string& prefix) const {
        return service_log_.LinesStartingWith(prefix);
    }

    // The headless host with the module loaded, the rig copied into the
    // test's folder and opened. The host reports to `out`.
    RGSyncHeadless::HeadlessSession& StartHost(std::ostream& out = std::cout);
    RGSyncHeadless::HeadlessSession& Host() { return *host_; }
    // The copy of the example rig the host opens.
    const std::string& DrawingPath() const { return drawing_path_; }
    std::string WorkFile(const std::string& name) const { return work_dir_ + "/" + name; }

    // Ticks until `holds`; a failure when kWait passes first.
    ::testing::AssertionResult WaitFor(const std::function<bool()>& holds, const std::string& what);
    // Ticks until a message containing `text` is shown (see ConsumeMessage).
    ::testing::AssertionResult WaitForMessage(const std::string& text);
    // Start Sync, answering the prompt with `blob`; the first sync of the
    // whole rig committed by the service, and the plug-in waiting for the
    // show's changes.
    ::testing::AssertionResult StartSyncAndWaitForFirstSync(const std::string& blob);
    // Start Sync, answering the prompt with the service's blob.
    void StartSync(const std::string& blob);

    std::optional<RGSync::Reference::ShowFixture> ShowFixture(const std::string& uuid) const;
    // The show's value of a fixture's field; "(none)" while the show has no
    // such fixture or field.
    std::string ShowField(const std::string& uuid, const std::string& field) const;
    std::string DrawingField(const std::string& uuid, const std::string& field);

    static constexpr const char* kShowId = "e2e-show";
    static constexpr const char* kApiKey = "0123456789abcdef0123456789abcdef";

private:
    std::string work_dir_;
    std::string drawing_path_;
    SharedTextStream service_log_;
    std::unique_ptr<RGSync::Reference::EventLog> event_log_;
    std::unique_ptr<RGSync::Reference::ReferenceService> service_;
    std::unique_ptr<RGSyncHeadless::HeadlessSession> host_;
};

}  // namespace RGSyncE2E
