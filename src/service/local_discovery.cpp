/*
 * Scans loopback ports for the desktop sync service and reports the base URL of the first one that
 * proves its identity. DiscoverLocalService turns the configured base URL into an ordered
 * candidate list, then probes the candidates one after another until one matches, the list ends or
 * the cancellation flag is raised. A probe filters scanned ports with a quick TCP test, sends a
 * GET and hands the answer to AnswersAsDesktopService. No state is kept between calls.
 */
#include "service/local_discovery.h"

#include <charconv>
#include <exception>

#include "service/json.h"
#include "service/plugin_version.h"

namespace RGSync {

namespace {

constexpr int32_t kDiscoveryVersion = 1;
constexpr int32_t kLowestConfigurablePort = 1024;
constexpr int32_t kHighestPort = 65535;

}  // namespace

bool AnswersAsDesktopService(const HttpResponse& response, int32_t candidate_port) {
    if (response.status != 200) {
        return false;
    }
    // A member that is absent or unreadable comes back as an empty optional, which equals no
    // value, so an incomplete answer is rejected without separate checks.
    return FindJsonString(response.body, "service") == kDiscoveryServiceName &&
           FindJsonInt(response.body, "discovery_version") == kDiscoveryVersion &&
           FindJsonInt(response.body, "sync_protocol_version") == kSyncProtocolVersion &&
           FindJsonInt(response.body, "port") == candidate_port;
}

std::optional<int32_t> LoopbackPortFromBaseUrl(std::string_view base_url) {
    std::string text = TrimWhitespace(base_url);
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    if (!text.starts_with(kLoopbackUrlPrefix)) {
        return std::nullopt;
    }
    const std::string_view digits = std::string_view(text).substr(kLoopbackUrlPrefix.size());
    // The digit test refuses a path or a sign: "51000/api" and "-1" both end here, while "51000/"
    // has already lost its slash.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int32_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // A number too large for int32_t sets error, so it is refused rather than wrapped.
    if (error != std::errc() || end != digits.data() + digits.size() || port < kLowestConfigurablePort ||
        port > kHighestPort) {
        return std::nullopt;
    }
    return port;
}

std::string LoopbackBaseUrl(int32_t port) {
    std::string url(kLoopbackUrlPrefix);
    url += std::to_string(port);
    return url;
}

std::vector<DiscoveryCandidate> BuildDiscoveryCandidates(std::string_view base_url,
                                                         const DiscoveryPortRange& range) {
    std::vector<DiscoveryCandidate> candidates;
    const std::optional<int32_t> configured = LoopbackPortFromBaseUrl(base_url);
    if (!configured) {
        return candidates;
    }
    // An inverted range would give a negative size, which becomes huge as size_t. For 51000 to
    // 51511 this reserves 513 places: 512 scanned ports and the configured one.
    if (range.first <= range.last) {
        candidates.reserve(static_cast<size_t>(range.last - range.first) + 2);
    }
    candidates.push_back({*configured, LoopbackBaseUrl(*configured)});
    for (int32_t port = range.first; port <= range.last; ++port) {
        if (port != *configured) {
            candidates.push_back({port, LoopbackBaseUrl(port)});
        }
    }
    return candidates;
}

bool ProbeDiscoveryCandidate(const DiscoveryProbeContext& context, std::string_view candidate_base_url,
                             int32_t candidate_port) {
    if (IsCancellationRequested(context.cancellation)) {
        return false;
    }
    // The configured port goes straight to HTTP, so a slow accept there is not cut off by the 2 ms
    // wait.
    if (context.configured_port != candidate_port &&
        !IsLoopbackPortOpen(candidate_port, kLoopbackProbeWaitMs)) {
        return false;
    }
    try {
        std::string url(candidate_base_url);
        url += kDiscoveryPath;
        // The context's flag is not passed on: a cancellation raised during a request takes effect
        // once that request has ended.
        const HttpResponse response =
            context.transport ? context.transport("GET", url, "", "", context.timeouts, CancellationFlag())
                              : SendHttpRequest("GET", url, "", "", context.timeouts);
        return AnswersAsDesktopService(response, candidate_port);
    } catch (const std::exception&) {
        // A candidate that cannot be asked is not the service; the scan goes on.
        return false;
    }
}

DiscoveryOutcome DiscoverLocalService(std::string_view base_url, const CancellationFlag& cancellation,
                                      const HttpTimeouts& timeouts, const DiscoveryPortRange& range,
                                      const HttpTransport& transport) {
    const std::vector<DiscoveryCandidate> candidates = BuildDiscoveryCandidates(base_url, range);
    if (candidates.empty()) {
        return {DiscoveryStatus::NotLoopback, {}};
    }
    // The front candidate is the configured port, an order BuildDiscoveryCandidates guarantees.
    const DiscoveryProbeContext context{cancellation, candidates.front().port, timeouts, transport};
    for (const DiscoveryCandidate& candidate : candidates) {
        if (IsCancellationRequested(cancellation)) {
            break;
        }
        if (ProbeDiscoveryCandidate(context, candidate.base_url, candidate.port)) {
            return {DiscoveryStatus::Found, candidate.base_url};
        }
    }
    // A probe stopped by cancellation also returns false, so the flag is read again to tell
    // Cancelled from NotFound, even after the last candidate.
    if (IsCancellationRequested(cancellation)) {
        return {DiscoveryStatus::Cancelled, {}};
    }
    return {DiscoveryStatus::NotFound, {}};
}

}  // namespace RGSync
