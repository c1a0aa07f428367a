#include "sync/controller_access.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace RGSync {
namespace {

std::atomic<SyncHostProvider> g_host_provider{nullptr};

IVWHost& ObtainHost() {
    const SyncHostProvider provider = g_host_provider.load();
    if (provider == nullptr) throw std::logic_error("The sync controller has no host yet.");
    return provider();
}

// The controller, held so that it can be destroyed before the module's
// statics are (ShutdownSyncController).
struct ControllerSlot;
std::atomic<ControllerSlot*> g_slot{nullptr};

struct ControllerSlot {
    explicit ControllerSlot(IVWHost& given_host) : host(given_host) { g_slot.store(this); }
    ~ControllerSlot() { g_slot.store(nullptr); }
    ControllerSlot(const ControllerSlot&) = delete;
    ControllerSlot& operator=(const ControllerSlot&) = delete;

    IVWHost& host;
    std::mutex mutex;
    std::unique_ptr<SyncController> controller;
};

// Made once the host adapter exists (its first use obtains the host), so
// that, as a static, it is destroyed before the adapter.
ControllerSlot& Slot() {
    static ControllerSlot slot(ObtainHost());
    return slot;
}

}  // namespace

void InstallSyncHostProvider(SyncHostProvider provider) {
    g_host_provider.store(provider);
}

SyncController& GetSyncController() {
    ControllerSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.controller) slot.controller = std::make_unique<SyncController>(slot.host);
    return *slot.controller;
}

void ShutdownSyncController() {
    ControllerSlot* const slot = g_slot.load();
    if (slot == nullptr) return;  // never created
    std::unique_ptr<SyncController> controller;
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        controller = std::move(slot->controller);
    }
    controller.reset();  // outside the lock: the destructor joins threads
}

}  // namespace RGSync
