#pragma once

// The plug-in's object-update-support extension: accepts the notifications of
// the table in notification_dispatch.h and turns each one it receives into a
// call of the sync controller. It holds no sync state, only the host callback
// it was created with.

#include "sdk/guid.h"
#include "sdk/module_protocol.h"
#include "sdk/update_support.h"
#include "sdk/vw_unknown.h"

namespace RGSyncVW2026 {

class CSyncUpdateSupport final : public VWSdk::VCOMImmediateImpl<VWSdk::IObjUpdateSupport> {
public:
    static constexpr VWSdk::Guid kClassId = VWSdk::ParseGuid("07BD0029-508C-4C92-A398-69AF24D5EA79");

    explicit CSyncUpdateSupport(VWSdk::IHostCallback* host_callback) : host_callback_(host_callback) {}
    ~CSyncUpdateSupport() override = default;

    // Accepts every code of the table, in table order.
    void Init(VWSdk::IObjUpdateSupportContext* context) override;

    // Runs with this extension's host callback current (the previous one is
    // put back afterwards), reads the notification, obtains the controller
    // (creating it on the first notification, whatever the code) and
    // dispatches. Nothing thrown on the way reaches the host.
    void HandleNotification(VWSdk::IObjUpdateSupportContext* context) override;

    VWSdk::IHostCallback* HostCallback() const { return host_callback_; }

private:
    VWSdk::IHostCallback* host_callback_;
};

}  // namespace RGSyncVW2026
