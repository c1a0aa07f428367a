#pragma once

// What one apply call works with: the host, the saved settings of the
// document (for the symbol memory), and the host's object change notifier,
// acquired on first use and released when the call ends.

#include <functional>

#include "host/ivw_host.h"
#include "sdk/host.h"

namespace RGSync {

class ApplySession {
public:
    // `settings` may be null: the symbol memory then remembers nothing.
    ApplySession(VWSdk::IHost& host, IVWHost* settings) : host_(host), settings_(settings) {}
    ApplySession(const ApplySession&) = delete;
    ApplySession& operator=(const ApplySession&) = delete;

    VWSdk::IHost& Host() const { return host_; }
    IVWHost* Settings() const { return settings_; }

    // Tells the host that the object changed. Failures are ignored.
    void NotifyObjectChanged(VWSdk::ObjectHandle object) noexcept;

private:
    VWSdk::IHost& host_;
    IVWHost* settings_;
    bool notifier_queried_ = false;
    VWSdk::ComponentPtr<VWSdk::IObjectChangeNotifier> notifier_;
};

}  // namespace RGSync
