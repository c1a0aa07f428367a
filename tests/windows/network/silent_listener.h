#pragma once

// Loopback listeners on Winsock for the limits that no HTTP service shows:
// one that takes connections and never reads from them nor answers, and one
// whose backlog is full, so that a further connection is never completed.

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace WindowsTest {

inline void StartWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    static_cast<void>(started);
}

// A listening socket on 127.0.0.1 at a port the system gives.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog) {
        StartWinsock();
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
            listen(socket_, backlog) == 0 &&
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~LoopbackListener() { Close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    SOCKET handle() const { return socket_; }
    void Close() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

// Takes every connection and keeps it open without reading or answering
// until destroyed: a request sent there waits for its answer for ever, and
// a large body stops being sent once the connection's buffers are full.
class SilentListener {
public:
    SilentListener() : listener_(16) {
        accepter_ = std::thread([this] {
            for (;;) {
                const SOCKET connection = accept(listener_.handle(), nullptr, nullptr);
                if (connection == INVALID_SOCKET) return;
                const std::lock_guard<std::mutex> lock(mutex_);
                connections_.push_back(connection);
            }
        });
    }
    ~SilentListener() {
        listener_.Close();
        accepter_.join();
        for (const SOCKET connection : connections_) closesocket(connection);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return listener_.port(); }

private:
    LoopbackListener listener_;
    std::mutex mutex_;
    std::vector<SOCKET> connections_;
    std::thread accepter_;
};

// A listener with the smallest backlog, filled by connections it never
// accepts: the system drops any further connection attempt unanswered, as
// an unreachable host would.
class FullBacklogListener {
public:
    FullBacklogListener() : listener_(0) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(listener_.port()));
        for (SOCKET& filler : fillers_) {
            filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            u_long non_blocking = 1;
            ioctlsocket(filler, static_cast<long>(FIONBIO), &non_blocking);
            connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        }
        Sleep(100);  // the fillers' handshakes complete
    }
    ~FullBacklogListener() {
        for (const SOCKET filler : fillers_) closesocket(filler);
    }
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    int port() const { return listener_.port(); }

private:
    LoopbackListener listener_;
    SOCKET fillers_[3] = {INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
};

}  // namespace WindowsTest
