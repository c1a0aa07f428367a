#pragma once

// Test doubles of the shell's surroundings: a host callback and a
// notification context that record what the plug-in asks of them, a host
// whose services are never used, and a sync target that records the calls of
// the menu commands and notifications.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/host.h"
#include "sdk/module_protocol.h"
#include "sdk/update_support.h"
#include "shell/sync_target.h"

namespace ShellTest {

// A host whose services are never reached in these tests: every accessor
// raises HostError. Tests compare its address only.
class UnusedHost final : public VWSdk::IHost {
public:
    VWSdk::ISettingsService& Settings() override { throw VWSdk::HostError("unused"); }
    VWSdk::IDocumentService& Document() override { throw VWSdk::HostError("unused"); }
    VWSdk::IInterfaceService& Interface() override { throw VWSdk::HostError("unused"); }
    VWSdk::IObjectService& Objects() override { throw VWSdk::HostError("unused"); }
    VWSdk::IRecordService& Records() override { throw VWSdk::HostError("unused"); }
    VWSdk::ILayerService& Layers() override { throw VWSdk::HostError("unused"); }
    VWSdk::IComponent* QueryComponent(const VWSdk::InterfaceId&) override { return nullptr; }
};

class RecordingHostCallback final : public VWSdk::IHostCallback {
public:
    struct Registration {
        VWSdk::ModuleInfo module_info;
        VWSdk::Guid kind;
        VWSdk::Guid class_id;
        int32_t flags;
    };

    explicit RecordingHostCallback(VWSdk::IHost* host = nullptr, std::string resource_root = {})
        : host_(host), resource_root_(std::move(resource_root)) {}
    ~RecordingHostCallback() = default;

    VWSdk::IHost* HostServices() override { return host_; }

    bool RegisterExtension(VWSdk::ModuleInfo module_info, const VWSdk::Guid& kind, const VWSdk::Guid& class_id,
                           int32_t flags) override {
        registrations.push_back({module_info, kind, class_id, flags});
        if (throw_on_register) throw std::runtime_error("registration refused");
        return accept_registrations;
    }

    std::string ResourceRoot() override { return resource_root_; }

    std::vector<Registration> registrations;
    bool accept_registrations = true;
    bool throw_on_register = false;

private:
    VWSdk::IHost* host_;
    std::string resource_root_;
};

class RecordingContext final : public VWSdk::IObjUpdateSupportContext {
public:
    RecordingContext() = default;
    RecordingContext(VWSdk::NotificationCode code, uint64_t data) : code_(code), data_(data), has_notification_(true) {}
    ~RecordingContext() = default;

    void AcceptNotification(VWSdk::NotificationCode code) override {
        accepted.push_back(code);
        if (throw_on_accept) throw std::runtime_error("accept failed");
    }

    void ReadNotification(VWSdk::NotificationCode& code, uint64_t& data) override {
        if (on_read) on_read();
        if (!has_notification_) return;
        code = code_;
        data = data_;
    }

    std::vector<VWSdk::NotificationCode> accepted;
    bool throw_on_accept = false;
    std::function<void()> on_read;

private:
    VWSdk::NotificationCode code_ = 0;
    uint64_t data_ = 0;
    bool has_notification_ = false;
};

// Records every call as its operation name ("OnDrawingEdited(vw_edit)" with
// the trigger). `on_call` runs first on every call (to throw, or to look at
// the current host while the call runs).
class RecordingSyncTarget final : public RGSyncVW2026::ISyncTarget {
public:
    void StartSync() override { Record("StartSync"); }
    void StopSync() override { Record("StopSync"); }
    void ResetSync() override { Record("ResetSync"); }
    void ShowSyncLog() override { Record("ShowSyncLog"); }
    void OnDocumentOpened() override { Record("OnDocumentOpened"); }
    void OnDocumentActivated() override { Record("OnDocumentActivated"); }
    void OnDocumentClosed() override { Record("OnDocumentClosed"); }
    void OnDocumentSaved() override { Record("OnDocumentSaved"); }
    void OnDrawingEdited(const std::string& trigger) override { Record("OnDrawingEdited(" + trigger + ")"); }
    void OnFocusGained() override { Record("OnFocusGained"); }
    void OnFocusLost() override { Record("OnFocusLost"); }
    void OnIdle() override { Record("OnIdle"); }

    std::vector<std::string> calls;
    std::function<void()> on_call;

private:
    void Record(std::string call) {
        if (on_call) on_call();
        calls.push_back(std::move(call));
    }
};

}  // namespace ShellTest
