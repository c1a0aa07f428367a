#include "support/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace RGSync {

namespace {

constexpr int kFirstPort = 51000;
constexpr int kLastPort = 51511;
constexpr int kHighestPort = 65535;
constexpr int kRangeAttempts = 200;

// A socket bound to 127.0.0.1 on a port the kernel picks, with its port.
std::pair<int, int> BindAnyLoopbackPort() {
    const int handle = socket(AF_INET, SOCK_STREAM, 0);
    if (handle < 0) {
        throw std::runtime_error("socket failed");
    }
    const int reuse = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(handle);
        throw std::runtime_error("bind to 127.0.0.1 failed");
    }
    return {handle, ntohs(address.sin_port)};
}

// Binds until the kernel gives a port outside the range; the rejected
// sockets stay open meanwhile so that the same port is not given twice.
std::pair<int, int> BindOutsideDiscoveryRange() {
    std::vector<int> rejected;
    std::pair<int, int> bound = BindAnyLoopbackPort();
    while (IsInDiscoveryRange(bound.second)) {
        rejected.push_back(bound.first);
        bound = BindAnyLoopbackPort();
    }
    for (const int handle : rejected) {
        close(handle);
    }
    return bound;
}

// A socket bound to 127.0.0.1:port without SO_REUSEADDR, so that no other
// socket can bind the port while it is open; -1 when the port is taken.
int HoldLoopbackPort(int port) {
    const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(handle);
        return -1;
    }
    return handle;
}

}  // namespace

bool IsInDiscoveryRange(int port) {
    return port >= kFirstPort && port <= kLastPort;
}

BoundLoopbackSocket::BoundLoopbackSocket() {
    const auto [handle, port] = BindOutsideDiscoveryRange();
    socket_ = handle;
    port_ = port;
}

BoundLoopbackSocket::~BoundLoopbackSocket() {
    close(socket_);
}

void BoundLoopbackSocket::Listen() {
    if (listen(socket_, 16) != 0) {
        throw std::runtime_error("listen failed");
    }
}

std::string BoundLoopbackSocket::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

int PickFreePortOutsideDiscoveryRange() {
    const auto [handle, port] = BindOutsideDiscoveryRange();
    close(handle);
    return port;
}

FreeLoopbackPortRange::FreeLoopbackPortRange(int count) {
    if (count < 1) {
        throw std::invalid_argument("a port range holds at least one port");
    }
    for (int attempt = 0; attempt < kRangeAttempts; ++attempt) {
        // The system's choice of a free port starts the range; the ports
        // after it are taken by number while they are free.
        const auto [probe, start] = BindAnyLoopbackPort();
        close(probe);
        if (start + count - 1 > kHighestPort) {
            continue;
        }
        std::vector<int> held;
        for (int port = start; port < start + count; ++port) {
            const int handle = HoldLoopbackPort(port);
            if (handle < 0) {
                break;
            }
            held.push_back(handle);
        }
        if (static_cast<int>(held.size()) == count) {
            first_ = start;
            sockets_ = std::move(held);
            return;
        }
        for (const int handle : held) {
            close(handle);
        }
    }
    throw std::runtime_error("no " + std::to_string(count) + " consecutive free ports on 127.0.0.1");
}

FreeLoopbackPortRange::~FreeLoopbackPortRange() {
    for (const int handle : sockets_) {
        if (handle >= 0) {
            close(handle);
        }
    }
}

int FreeLoopbackPortRange::Release(int offset) {
    int& handle = sockets_.at(static_cast<size_t>(offset));
    if (handle >= 0) {
        close(handle);
        handle = -1;
    }
    return port(offset);
}

}  // namespace RGSync
