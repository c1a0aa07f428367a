// The reference service's reader of the plug-in's requests, through the
// protocol handler on a fresh show: an input is a sequence of requests
// separated by NUL bytes. A request's first byte picks the endpoint and the
// rest is its body; a first byte of 0xF0 or above makes the request's first
// line the path below the show API instead (show id and endpoint, as sent).
// Every request gets an answer; nothing throws.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "reference_service/event_log.h"
#include "reference_service/protocol_handler.h"
#include "reference_service/request_reading.h"
#include "reference_service/show_model.h"

namespace {

using namespace RGSync::Reference;
using RGSyncFuzz::Check;

constexpr std::string_view kShowApiPrefix = "/api/integrations/vectorworks/v2/shows/";
constexpr std::string_view kShowId = "show-1";
constexpr std::string_view kApiKey = "key-1";

// apply/wait/ is left out: its answer waits for the show (up to eight seconds)
// and reads nothing the others do not; its reader is called directly below.
constexpr std::string_view kEndpoints[] = {
    "sessions/handshake/", "sessions/disconnect/", "fields/catalog/", "observations/",
    "candidates/commit/",  "apply/pull/",          "apply/ack/",      "revision-adoptions/a-1/inventory/",
};

void Send(ReferenceProtocol& protocol, std::string_view request) {
    if (request.empty()) return;
    const auto selector = static_cast<unsigned char>(request.front());
    request.remove_prefix(1);
    std::string below_show;
    if (selector >= 0xF0) {
        const size_t line_end = request.find('\n');
        below_show = std::string(request.substr(0, line_end));
        request = line_end == std::string_view::npos ? std::string_view() : request.substr(line_end + 1);
        if (below_show.find("apply/wait") != std::string::npos) return;
    } else {
        below_show = std::string(kShowId) + "/" + std::string(kEndpoints[selector % std::size(kEndpoints)]);
    }
    RGSync::RecordedRequest recorded;
    recorded.method = "POST";
    recorded.path = std::string(kShowApiPrefix) + below_show;
    recorded.target = recorded.path;
    recorded.header_lines = {"X-RG-API-Key: " + std::string(kApiKey), "Content-Type: application/json"};
    recorded.body = std::string(request);
    const auto answer = protocol.Handle(recorded);
    Check(answer.has_value(), "a show API request is answered", recorded.path);
    Check(answer->status >= 200 && answer->status <= 599, "an HTTP status", recorded.path);
    if (answer->status == 200) {
        const auto json = nlohmann::json::parse(answer->body, nullptr, false);
        Check(!json.is_discarded() && json.is_object(), "a 200 answer is a JSON object", answer->body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = RGSyncFuzz::AsText(data, size);
    std::ostringstream account;
    EventLog log(account);
    ReferenceShow show;
    ReferenceProtocol protocol(show, std::string(kShowId), std::string(kApiKey), log);
    int requests = 0;
    while (!input.empty() && requests++ < 16) {
        const size_t end = input.find('\0');
        Send(protocol, input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    // The apply wait's reader, without the wait.
    const auto body = nlohmann::json::parse(RGSyncFuzz::AsText(data, size), nullptr, false);
    if (!body.is_discarded()) {
        (void)TextMember(body, "sync_run_id");
        (void)IntegerMember(body, "timeout_seconds", 0);
    }
    return 0;
}
