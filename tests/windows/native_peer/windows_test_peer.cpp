// The Linux side of the Windows network tests: the services the Windows test
// programs talk to over loopback from under Wine (cpp-httplib, which the
// fake service is made of, has no Windows build among Debian's packages).
// scripts/test-windows.sh starts it, reads its READY line and hands the ports
// to the tests through the environment. It runs until SIGTERM or SIGINT.
//
// On the port the system gives it, the fake sync service answers:
//   /echo                     200, the request as JSON: method, target,
//                             header_lines (in arrival order) and body,
//                             surrounded by blank lines and spaces
//   /status401                401 with a body
//   /stall                    nothing for two minutes
//   /drip                     200, three pieces 300 ms apart
//   /endless                  200, a body without end
//   /stall-count              {"stalled": N}: requests that met a stall
//   the show "stalled-show"   every show-API call stalls (and is counted)
//   the discovery endpoint    the desktop service's answer
//   the show API of any other show: the fake service's default answers
// An HTTPS server with a self-signed certificate, a port where connections
// are refused, and, when the program runs in a private network, a second
// service that answers discovery on the last port of the desktop range and
// a name server on 127.0.0.1 port 53 that never answers (for the resolve
// limit: tests/windows/stalled_resolver.sh).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/fake_sync_service.h"
#include "support/loopback_ports.h"
#include "support/self_signed_tls_server.h"

namespace {

using RGSync::FakeSyncService;
using RGSync::RecordedRequest;
using RGSync::ScriptedResponse;

constexpr std::chrono::minutes kStall{2};
constexpr const char* kStalledShow = "stalled-show";

// A UDP socket on 127.0.0.1 port 53 that is never read: every name lookup
// sent there waits until its resolver gives up. Needs the privilege to bind
// port 53 (the private network of the Windows tests has it).
class SilentNameServer {
public:
    SilentNameServer() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (socket_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(socket_);
            socket_ = -1;
        }
    }
    ~SilentNameServer() {
        if (socket_ >= 0) ::close(socket_);
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool listening() const { return socket_ >= 0; }

private:
    int socket_ = -1;
};

ScriptedResponse Json(int status, const nlohmann::json& body) {
    ScriptedResponse response;
    response.status = status;
    response.body = body.dump();
    return response;
}

}  // namespace

int main() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Blocked in every thread (the services' threads inherit the mask), and
    // taken by sigwait below.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto stalled = std::make_shared<std::atomic<int>>(0);
    FakeSyncService service;
    const std::string stalled_prefix = FakeSyncService::ShowPath(kStalledShow, "");
    service.SetRequestHandler(
        [stalled, stalled_prefix](const RecordedRequest& request) -> std::optional<ScriptedResponse> {
            if (request.path == "/echo") {
                nlohmann::json echo{{"method", request.method},
                                    {"target", request.target},
                                    {"header_lines", request.header_lines},
                                    {"body", request.body}};
                ScriptedResponse response;
                response.body = "\r\n  \n" + echo.dump() + " \n\n";
                return response;
            }
            if (request.path == "/stall-count") return Json(200, {{"stalled", stalled->load()}});
            if (request.path == "/stall" || request.path.starts_with(stalled_prefix)) {
                ++*stalled;
                ScriptedResponse response;
                response.delay = kStall;
                return response;
            }
            return std::nullopt;
        });
    service.Script("/status401", {401, "\n  {\"error\":\"unauthorized\"}  \n", {}, {}});
    service.ScriptStream("/drip", {}, {"piece;", 3, std::chrono::milliseconds(300)});
    service.ScriptStream("/endless", {}, {std::string(64 * 1024, 'x'), 0, {}});
    service.Start();

    const RGSync::SelfSignedTlsServer tls;
    const RGSync::BoundLoopbackSocket closed;

    // In a private network the desktop range is free: the last port of it
    // answers discovery, for a scan that crosses the whole range.
    FakeSyncService range_service;
    int range_port = 0;
    try {
        range_service.Start(51511);
        range_port = range_service.port();
    } catch (...) {
        range_port = 0;
    }

    // Only in a private network: port 53 of the machine's own loopback is
    // not the tests' to take. Its desktop range is free there, the mark.
    std::optional<SilentNameServer> name_server;
    if (range_port != 0) name_server.emplace();
    const bool resolver = name_server && name_server->listening();

    std::cout << "READY http=" << service.port() << " tls=" << tls.port() << " closed=" << closed.port()
              << " range=" << range_port << " resolver=" << (resolver ? 1 : 0) << std::endl;

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    range_service.Stop();
    service.Stop();
    return 0;
}
