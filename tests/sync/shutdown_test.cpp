// Stopping and unloading while the desktop service never answers: Stop Sync
// does not wait for anything, and destroying the controller ends the run's
// request and the disconnect in flight, drops the queued disconnects and
// leaves no thread behind.

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "state/document_sync_config_store.h"
#include "support/fake_host.h"
#include "sync/controller_harness.h"

namespace RGSync {
namespace {

// Accepts connections on a free 127.0.0.1 port and never answers them.
class SilentService {
public:
    SilentService() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (socket_ < 0) throw std::runtime_error("socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 16) != 0) {
            throw std::runtime_error("bind/listen");
        }
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentService() {
        for (const int connection : connections_) ::close(connection);
        ::close(socket_);
    }
    SilentService(const SilentService&) = delete;
    SilentService& operator=(const SilentService&) = delete;

    // Not a loopback URL of the form local discovery checks first: requests
    // go straight to this port.
    std::string base_url() const { return "http://localhost:" + std::to_string(port_); }

    // Takes the next connection, waiting at most `bound`; false when none came.
    bool Accept(std::chrono::milliseconds bound) {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(bound.count())) != 1) return false;
        const int connection = ::accept(socket_, nullptr, nullptr);
        if (connection < 0) return false;
        connections_.push_back(connection);
        return true;
    }

private:
    int socket_ = -1;
    int port_ = 0;
    std::vector<int> connections_;
};

size_t ThreadCount() {
    size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(tasks);
    }
    return count;
}

constexpr std::chrono::milliseconds kArrivalBound =
    std::chrono::duration_cast<std::chrono::milliseconds>(testing::kWaitBound);

TEST(Shutdown, WhileTheServiceNeverAnswersStopReturnsAndDestructionLeavesNothingBehind) {
    SilentService service;
    FakeHost host;
    DocumentSyncConfig config;
    config.base_url = service.base_url();
    config.show_id = "show-7";
    config.api_key = "key-1";
    config.enabled = true;
    SaveDocumentSyncConfig(host, config);

    const size_t threads_before = ThreadCount();
    auto controller = std::make_unique<SyncController>(host);  // the real service client
    ASSERT_TRUE(controller->RequestSync("manual"));
    ASSERT_TRUE(service.Accept(kArrivalBound)) << "the run's handshake";

    // Stop Sync does not wait for the stalled run, nor for its disconnect.
    controller->StopSync();
    EXPECT_EQ(host.status_messages.back().text, "Rigbinder Sync stopped.");
    ASSERT_TRUE(service.Accept(kArrivalBound)) << "the disconnect, now in flight";
    // Two more disconnects wait behind it.
    controller->DisconnectInBackground(config, "reset");
    controller->DisconnectInBackground(config, "document_close");

    const auto destroying = std::chrono::steady_clock::now();
    controller.reset();
    const auto took = std::chrono::steady_clock::now() - destroying;
    ::testing::Test::RecordProperty(
        "destruction_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    EXPECT_EQ(ThreadCount(), threads_before) << "every thread of the controller was joined";
    EXPECT_FALSE(service.Accept(std::chrono::milliseconds(0))) << "the queued disconnects were dropped";
}

}  // namespace
}  // namespace RGSync
