#include "support/loopback_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace RGSync {

namespace {

constexpr int kFirstPort = 51000;
constexpr int kLastPort = 51511;
constexpr const char* kLeasePath = "/tmp/rgsync-discovery-port-range.lock";

std::mutex g_lease_mutex;
int g_lease_count = 0;
int g_lease_file = -1;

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

}  // namespace

DiscoveryRangeLease::DiscoveryRangeLease() {
    const std::lock_guard<std::mutex> lock(g_lease_mutex);
    if (g_lease_count == 0) {
        const int file = open(kLeasePath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (file < 0) {
            throw std::runtime_error("cannot open the discovery port range lease file");
        }
        while (flock(file, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(file);
                throw std::runtime_error("cannot lock the discovery port range lease file");
            }
        }
        g_lease_file = file;
    }
    ++g_lease_count;
}

DiscoveryRangeLease::~DiscoveryRangeLease() {
    const std::lock_guard<std::mutex> lock(g_lease_mutex);
    if (--g_lease_count == 0) {
        close(g_lease_file);  // releases the lock
        g_lease_file = -1;
    }
}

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

}  // namespace RGSync
