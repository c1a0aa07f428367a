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
// statics are (ShutdownSyncController). Reached only after the host adapter
// exists, so that, as a static, it is destroyed before the adapter.
struct ControllerSlot {
    std::mutex mutex;
    std::unique_ptr<SyncController> controller;
};

ControllerSlot& Slot() {
    static ControllerSlot slot;
    return slot;
}

}  // namespace

void InstallSyncHostProvider(SyncHostProvider provider) {
    g_host_provider.store(provider);
}

SyncController& GetSyncController() {
    IVWHost& host = ObtainHost();
    ControllerSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.controller) slot.controller = std::make_unique<SyncController>(host);
    return *slot.controller;
}

void ShutdownSyncController() {
    std::unique_ptr<SyncController> controller;
    {
        ControllerSlot& slot = Slot();
        std::lock_guard<std::mutex> lock(slot.mutex);
        controller = std::move(slot.controller);
    }
    controller.reset();  // outside the lock: the destructor joins threads
}

}  // namespace RGSync
