#pragma once

#include <string>
#include <vector>

namespace RGSync {

// The desktop app's discovery range, 51000 to 51511. Tests that need that
// range (the built module, end to end) run in a private network namespace
// (scripts/private-network.sh), where no other program listens; every other
// test listens only on ports the system gives it.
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

// `count` consecutive free ports of 127.0.0.1, for a discovery scan that no
// other program takes part in. Each port is held by a bound socket that does
// not listen, so connections to it are refused and no other socket can take
// it; Release gives one up for a service to listen there.
class FreeLoopbackPortRange {
public:
    explicit FreeLoopbackPortRange(int count);
    ~FreeLoopbackPortRange();
    FreeLoopbackPortRange(const FreeLoopbackPortRange&) = delete;
    FreeLoopbackPortRange& operator=(const FreeLoopbackPortRange&) = delete;

    int first() const { return first_; }
    int last() const { return first_ + static_cast<int>(sockets_.size()) - 1; }
    // The port `offset` places after the first.
    int port(int offset) const { return first_ + offset; }
    // Closes the socket that holds port(offset) and answers that port.
    int Release(int offset);

private:
    int first_ = 0;
    std::vector<int> sockets_;  // -1 once released
};

}  // namespace RGSync
