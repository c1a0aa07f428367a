#pragma once

// The process-wide "current host" the plug-in calls into. The module entry
// stores it when the host loads the plug-in; a notification handler swaps in
// the host of its notification for as long as it runs (ScopedCurrentHost);
// tests set it directly. Only the host's main thread uses it.

#include "sdk/host.h"

namespace VWSdk {

void SetCurrentHost(IHost* host) noexcept;
// The current host, or nullptr when none is set.
IHost* CurrentHost() noexcept;
// The current host; raises HostError when none is set.
IHost& RequireHost();

// Makes `host` current for the lifetime of the scope and puts the previous
// one back afterwards.
class ScopedCurrentHost {
public:
    explicit ScopedCurrentHost(IHost* host) noexcept : previous_(CurrentHost()) { SetCurrentHost(host); }
    ~ScopedCurrentHost() { SetCurrentHost(previous_); }
    ScopedCurrentHost(const ScopedCurrentHost&) = delete;
    ScopedCurrentHost& operator=(const ScopedCurrentHost&) = delete;

private:
    IHost* previous_;
};

}  // namespace VWSdk
