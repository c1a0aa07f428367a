#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/cancellation_flag.h"
#include "service/http_transport.h"

namespace RGSync {

// Finding the desktop sync service on the loopback interface: the configured
// port first, then the ports 51000 to 51511. Ports where nothing listens are
// rejected by a short TCP test before any HTTP request is made.

inline constexpr int32_t kDiscoveryFirstPort = 51000;
inline constexpr int32_t kDiscoveryLastPort = 51511;

// The ports scanned after the configured one, both ends included. The product
// always scans the desktop app's range; tests give a range of free ports of
// their own, so that other programs on the machine do not take part.
struct DiscoveryPortRange {
    int32_t first = kDiscoveryFirstPort;
    int32_t last = kDiscoveryLastPort;
};
inline constexpr DiscoveryPortRange kDesktopDiscoveryRange{};
inline constexpr int32_t kLoopbackProbeWaitMs = 2;
inline constexpr std::string_view kLoopbackUrlPrefix = "http://127.0.0.1:";
inline constexpr std::string_view kDiscoveryPath = "/api/local-runtime/vectorworks-discovery/";
inline constexpr std::string_view kDiscoveryServiceName = "rigbinder-vectorworks-discovery";
inline constexpr std::string_view kDesktopAppNotFoundMessage =
    "The desktop app was not found. Start Rigbinder and try again.";

struct DiscoveryCandidate {
    int32_t port = 0;
    std::string base_url;  // "http://127.0.0.1:" + port, no trailing slash
};

// The port of a base URL of the form "http://127.0.0.1:PORT" (surrounding
// white space and trailing slashes allowed), when it lies in 1024 to 65535.
std::optional<int32_t> LoopbackPortFromBaseUrl(std::string_view base_url);

std::string LoopbackBaseUrl(int32_t port);

// The configured port, then the scan range without it; empty when the base
// URL is not of the loopback form.
std::vector<DiscoveryCandidate> BuildDiscoveryCandidates(
    std::string_view base_url, const DiscoveryPortRange& range = kDesktopDiscoveryRange);

// True when 127.0.0.1:port accepts a TCP connection within the wait, false
// when it refuses or does not answer, and true when the test itself cannot be
// made (the HTTP request that follows then decides). Platform code.
bool IsLoopbackPortOpen(int32_t port, int32_t wait_ms);

// True when a discovery answer names the desktop service: status 200 and a
// body with the expected service name, versions and the candidate's port.
bool AnswersAsDesktopService(const HttpResponse& response, int32_t candidate_port);

struct DiscoveryProbeContext {
    CancellationFlag cancellation;
    std::optional<int32_t> configured_port;
    HttpTimeouts timeouts = kDiscoveryTimeouts;
    HttpTransport transport;  // the discovery request's transport; SendHttpRequest when empty
};

// True when the desktop service answers the discovery request at the
// candidate with the expected service name, versions and port. The
// configured port skips the TCP test. Never throws.
bool ProbeDiscoveryCandidate(const DiscoveryProbeContext& context, std::string_view candidate_base_url,
                             int32_t candidate_port);

enum class DiscoveryStatus {
    NotLoopback,  // no discovery: the configured base URL is used as it is
    Found,
    NotFound,
    Cancelled,
};

struct DiscoveryOutcome {
    DiscoveryStatus status = DiscoveryStatus::NotLoopback;
    std::string base_url;  // the found candidate's base URL
};

// The discovery requests go through `transport` (SendHttpRequest when
// empty); the TCP test of the scanned ports is always the platform's.
DiscoveryOutcome DiscoverLocalService(std::string_view base_url, const CancellationFlag& cancellation,
                                      const HttpTimeouts& timeouts = kDiscoveryTimeouts,
                                      const DiscoveryPortRange& range = kDesktopDiscoveryRange,
                                      const HttpTransport& transport = {});

}  // namespace RGSync
