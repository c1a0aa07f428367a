/*
 * Keeps the process-wide host pointer in one atomic, where the release store pairs with the
 * acquire load that RequireHost also goes through.
 */
#include "sdk/current_host.h"

#include <atomic>

namespace VWSdk {
namespace {

std::atomic<IHost*> g_current_host{nullptr};

}  // namespace

void SetCurrentHost(IHost* host) noexcept { g_current_host.store(host, std::memory_order_release); }

IHost* CurrentHost() noexcept { return g_current_host.load(std::memory_order_acquire); }

IHost& RequireHost() {
    IHost* host = CurrentHost();
    if (host == nullptr) throw HostError("No host is available.");
    return *host;
}

}  // namespace VWSdk
