// The TCP reachability test of loopback ports on Winsock (Windows): a
// non-blocking connect to 127.0.0.1 with a bounded wait. Winsock refuses a
// closed loopback port only after one to two seconds on Windows, so the wait
// is what bounds a scan there.

#include <winsock2.h>
#include <ws2tcpip.h>

#include "service/local_discovery.h"

namespace RGSync {

namespace {

// Winsock is started once per process, the first time it is needed (a
// function-local static: thread-safe), and never shut down: another thread
// may still be using it while the process ends.
bool EnsureWinsockStarted() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

class SocketCloser {
public:
    explicit SocketCloser(SOCKET socket) : socket_(socket) {}
    ~SocketCloser() { closesocket(socket_); }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    SOCKET socket_;
};

bool ConnectSucceeded(SOCKET socket, int32_t wait_ms) {
    const int32_t wait = wait_ms < 0 ? 0 : wait_ms;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval timeout{};
    timeout.tv_sec = wait / 1000;
    timeout.tv_usec = (wait % 1000) * 1000;
    // The first argument is ignored by Winsock.
    if (select(0, nullptr, &writable, &failed, &timeout) <= 0 || !FD_ISSET(socket, &writable)) return false;
    int pending_error = 0;
    int length = sizeof(pending_error);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending_error), &length) != 0) {
        return false;
    }
    return pending_error == 0;
}

}  // namespace

bool IsLoopbackPortOpen(int32_t port, int32_t wait_ms) {
    if (port < 1 || port > 65535) return false;
    if (!EnsureWinsockStarted()) return true;
    const SOCKET socket_handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_handle == INVALID_SOCKET) return true;
    const SocketCloser closer(socket_handle);
    u_long non_blocking = 1;
    if (ioctlsocket(socket_handle, static_cast<long>(FIONBIO), &non_blocking) != 0) return true;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket_handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return true;
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS) return ConnectSucceeded(socket_handle, wait_ms);
    return false;
}

}  // namespace RGSync
