/*
 * Builds one show, its protocol handler and the HTTP server into a running service, and makes the
 * API key and connection blob a client needs. Each request goes from the server to the protocol,
 * which works on the show. Settings are fixed at construction, while the port is chosen at Start,
 * so the base URL in the blob depends on the server having started.
 */
#include "reference_service/reference_service.h"

#include <random>
#include <stdexcept>

#include "state/connection_blob.h"

namespace RGSync::Reference {

namespace {

constexpr int kFirstDiscoveryPort = 51000;
constexpr int kLastDiscoveryPort = 51511;

}  // namespace

std::string GenerateApiKey() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device source;
    std::string key;
    // One draw gives eight digits, at shifts 0 to 28, so four draws fill the 32.
    while (key.size() < 32) {
        const unsigned int bits = source();
        for (int shift = 0; shift < 32 && key.size() < 32; shift += 4) {
            key += kHex[(bits >> shift) & 0x0FU];
        }
    }
    return key;
}

ReferenceService::ReferenceService(ReferenceServiceSettings settings, EventLog& log)
    : settings_(std::move(settings)),
      show_(settings_.field_mapping),
      protocol_(show_, settings_.show_id, settings_.api_key, log) {
    if (settings_.api_key.empty()) {
        throw std::invalid_argument("the reference service needs an API key");
    }
    http_.SetRequestHandler([this](const RecordedRequest& request) {
        std::optional<ScriptedResponse> answer = protocol_.Handle(request);
        // The service runs for long: keep no copies of what it was sent.
        http_.ClearRequests();
        return answer;
    });
}

ReferenceService::~ReferenceService() {
    Stop();
}

void ReferenceService::Start(int port) {
    if (port != kAnyPortInDiscoveryRange) {
        http_.Start(port);
        return;
    }
    for (int candidate = kFirstDiscoveryPort; candidate <= kLastDiscoveryPort; ++candidate) {
        try {
            http_.Start(candidate);
            return;
        } catch (const std::runtime_error&) {
            // taken: try the next one
        }
    }
    throw std::runtime_error("every port from 51000 to 51511 is taken; give a free port with --port");
}

void ReferenceService::Stop() {
    // The show goes first: this wakes handlers blocked in WaitForApply, which could otherwise hold
    // their requests open for the whole wait while the server stops.
    show_.Shutdown();
    http_.Stop();
}

std::string ReferenceService::connection_blob() const {
    return EncodeConnectionBlob(base_url(), settings_.show_id, settings_.api_key);
}

}  // namespace RGSync::Reference
