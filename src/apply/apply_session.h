#pragma once

// What one apply call works with: the host, the symbol memory of the
// document, and the host's object change notifier, acquired on first use and
// released when the call ends.

#include <functional>
#include <optional>

#include "apply/symbol_memory.h"
#include "sdk/host.h"

namespace RGSync {

class ApplySession {
public:
    // Without a memory, nothing is remembered or recalled.
    ApplySession(VWSdk::IHost& host, std::optional<SymbolMemory> memory) : host_(host), memory_(std::move(memory)) {}
    ApplySession(const ApplySession&) = delete;
    ApplySession& operator=(const ApplySession&) = delete;

    VWSdk::IHost& Host() const { return host_; }
    const SymbolMemory* Memory() const { return memory_ ? &*memory_ : nullptr; }

    // Tells the host that the object changed. Failures are ignored.
    void NotifyObjectChanged(VWSdk::ObjectHandle object) noexcept;

private:
    VWSdk::IHost& host_;
    std::optional<SymbolMemory> memory_;
    bool notifier_queried_ = false;
    VWSdk::ComponentPtr<VWSdk::IObjectChangeNotifier> notifier_;
};

}  // namespace RGSync
