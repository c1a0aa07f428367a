// The TCP reachability test of loopback ports on POSIX sockets (Linux and
// macOS): a non-blocking connect to 127.0.0.1 with a bounded wait.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "service/local_discovery.h"

namespace RGSync {

namespace {

// Owns the descriptor, so every return after its construction closes it; copying is deleted
// because two owners would close the same number twice.
class SocketCloser {
public:
    explicit SocketCloser(int socket) : socket_(socket) {}
    ~SocketCloser() { close(socket_); }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    int socket_;
};

// Expects a connect already under way on a non-blocking socket. Poll tells only that the attempt
// ended; SO_ERROR tells how.
bool ConnectSucceeded(int socket, int32_t wait_ms) {
    // poll, unlike select, has no limit on the descriptor's number.
    pollfd entry{};
    entry.fd = socket;
    entry.events = POLLOUT;
    int ready = 0;
    do {
        // A negative timeout would make poll wait without limit, so -1 becomes 0, a single
        // immediate check.
        ready = poll(&entry, 1, wait_ms < 0 ? 0 : wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (entry.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
        return false;
    }
    int pending_error = 0;
    socklen_t length = sizeof(pending_error);
    // A refused connection wakes poll too; here it yields ECONNREFUSED, hence false.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending_error, &length) != 0) {
        return false;
    }
    return pending_error == 0;
}

}  // namespace

// False covers an invalid port, a failed connect and an expired wait. If the socket can't be
// created or made non-blocking, nothing was tested and the port counts as open.
bool IsLoopbackPortOpen(int32_t port, int32_t wait_ms) {
    // Must precede the uint16_t cast, which would turn 65536 into 0.
    if (port < 1 || port > 65535) {
        return false;
    }
    const int socket_handle = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_handle < 0) {
        return true;
    }
    const SocketCloser closer(socket_handle);
    const int flags = fcntl(socket_handle, F_GETFL, 0);
    if (flags < 0 || fcntl(socket_handle, F_SETFL, flags | O_NONBLOCK) != 0) {
        return true;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket_handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return true;
    }
    // After EINTR the connect carries on in the background, so it is awaited, not repeated.
    if (errno == EINPROGRESS || errno == EWOULDBLOCK || errno == EINTR) {
        return ConnectSucceeded(socket_handle, wait_ms);
    }
    return false;
}

}  // namespace RGSync
