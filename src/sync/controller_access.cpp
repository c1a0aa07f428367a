#include "sync/controller_access.h"

#include <atomic>
#include <stdexcept>

namespace RGSync {
namespace {

std::atomic<SyncHostProvider> g_host_provider{nullptr};

IVWHost& ObtainHost() {
    const SyncHostProvider provider = g_host_provider.load();
    if (provider == nullptr) throw std::logic_error("The sync controller has no host yet.");
    return provider();
}

}  // namespace

void InstallSyncHostProvider(SyncHostProvider provider) {
    g_host_provider.store(provider);
}

SyncController& GetSyncController() {
    static SyncController controller(ObtainHost());
    return controller;
}

}  // namespace RGSync
