#pragma once

#include <string>

namespace RGSync {

// Local discovery scans the fixed ports 51000 to 51511 of 127.0.0.1, so every
// test process that listens inside that range, or runs a scan that must not
// meet another process's service there, holds this lease while it does. The
// lease is an exclusive flock on a file under /tmp: it works across CTest's
// parallel test processes and across build trees on the same machine. Within
// one process leases nest (a counted hold of one lock).
class DiscoveryRangeLease {
public:
    DiscoveryRangeLease();
    ~DiscoveryRangeLease();
    DiscoveryRangeLease(const DiscoveryRangeLease&) = delete;
    DiscoveryRangeLease& operator=(const DiscoveryRangeLease&) = delete;
};

bool IsInDiscoveryRange(int port);

// A TCP socket bound to 127.0.0.1 on a free port outside the discovery range.
// Bound without listening, nothing can connect to it (a connect is refused)
// and no other socket can take its port; Listen() makes it accept
// connections into the backlog without ever answering.
class BoundLoopbackSocket {
public:
    BoundLoopbackSocket();
    ~BoundLoopbackSocket();
    BoundLoopbackSocket(const BoundLoopbackSocket&) = delete;
    BoundLoopbackSocket& operator=(const BoundLoopbackSocket&) = delete;

    void Listen();
    int port() const { return port_; }
    std::string base_url() const;

private:
    int socket_ = -1;
    int port_ = 0;
};

// A port outside the discovery range that was free a moment ago, for servers
// that bind by port number.
int PickFreePortOutsideDiscoveryRange();

}  // namespace RGSync
