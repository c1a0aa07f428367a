/*
 * Answers HTTP requests in memory by passing them to the reference protocol, and spoils some of
 * them with faults. A request enters through the function Transport returns, gets at most one
 * fault in Handle, and then either fails before protocol_ sees it or is handled first and has its
 * answer lost or cut. Handle fills the counters, the trace and the list of met faults under one
 * mutex, and the accessors read or empty them under the same one.
 */
#include "simulated_service.h"

#include <utility>

namespace RGSyncSim {

using RGSync::HttpResponse;
using RGSync::NetworkFailure;

// These names are also input: TransportFaultNamed compares against them, and regression cases
// store them, so a changed spelling breaks that lookup.
const char* FaultName(TransportFault fault) {
    switch (fault) {
        case TransportFault::None:
            return "none";
        case TransportFault::RefusedBeforeSending:
            return "refused";
        case TransportFault::DroppedAfterHandling:
            return "dropped-after-handling";
        case TransportFault::TimedOutAfterHandling:
            return "timed-out-after-handling";
        case TransportFault::ClientError:
            return "4xx";
        case TransportFault::ServerError:
            return "5xx";
        case TransportFault::MalformedBody:
            return "malformed-body";
        case TransportFault::OversizedBody:
            return "oversized-body";
    }
    return "?";
}

// log_ and show_ are declared before protocol_, so both exist when it is built from them. The XOR
// gives random_ another sequence than a generator started from the bare seed.
SimulatedService::SimulatedService(uint64_t seed, std::string show_id, std::string api_key)
    : protocol_(show_, std::move(show_id), std::move(api_key), log_), random_(seed ^ 0x5E5E5E5EULL) {
    // Apply waits answer at once: virtual time never passes inside a request.
    show_.Shutdown();
}

// The returned function captures this, so the service must outlive it and stay at its address.
RGSync::HttpTransport SimulatedService::Transport() {
    return
        [this](std::string_view method, std::string_view url, std::string_view api_key, std::string_view body,
               const RGSync::HttpTimeouts&, const RGSync::CancellationFlag& cancellation) {
            // Checked before Handle, so a cancelled request is not counted, draws no fault and
            // leaves no trace line.
            if (RGSync::IsCancellationRequested(cancellation)) {
                throw RGSync::MakeNetworkError(NetworkFailure::Cancelled);
            }
            return Handle(method, url, api_key, body);
        };
}

HttpResponse SimulatedService::Handle(std::string_view method, std::string_view url, std::string_view api_key,
                                      std::string_view body) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    // Until SetMainThread is called, main_thread_ is the id of no thread and nothing is counted
    // here.
    if (std::this_thread::get_id() == main_thread_) ++main_thread_calls_;
    // The URL needs a slash after the host; without one, find gives npos and substr throws.
    const std::string_view path_start = url.substr(url.find('/', url.find("//") + 2));
    RGSync::RecordedRequest request;
    request.method = std::string(method);
    request.target = std::string(path_start);
    request.path = request.target.substr(0, request.target.find('?'));
    request.header_lines.push_back("X-RG-API-Key: " + std::string(api_key));
    request.body = std::string(body);
    // The search starts one character before the last, so a trailing slash is kept: /a/ack gives
    // ack and /a/ack/ gives ack/.
    const std::string endpoint = request.path.substr(request.path.rfind('/', request.path.size() - 2) + 1);
    TransportFault fault = TransportFault::None;
    // At 0 percent nothing is drawn, so random_ does not advance.
    if (fault_percent_ > 0 && random_.Percent(fault_percent_)) {
        // Below gives 0 to 6, so the cast gives 1 to 7, the kinds after None.
        fault = static_cast<TransportFault>(1 + random_.Below(kTransportFaultKinds));
    }
    // Comes after the draw so that the chosen call's fault replaces a drawn one.
    if (call_faults_ != nullptr && call_faults_->TransportCallFails(endpoint)) fault = call_fault_;

    // A malformed answer is recorded further down, once it is known to be shorter.
    if (fault != TransportFault::None && fault != TransportFault::MalformedBody)
        faults_met_.push_back({endpoint, fault});
    HttpResponse response;
    auto note = [&](const std::string& outcome) {
        trace_.push_back("  service " + endpoint + " fault=" + FaultName(fault) + " -> " + outcome);
    };
    switch (fault) {
        case TransportFault::RefusedBeforeSending:
            note("connection refused");
            throw RGSync::MakeNetworkError(NetworkFailure::CannotConnect);
        case TransportFault::ClientError:
            response.status = random_.Percent(50) ? 400 : 409;
            response.body = R"({"error":"simulated"})";
            if (endpoint.starts_with("ack")) ++refused_acknowledgements_;
            note(std::to_string(response.status));
            return response;
        case TransportFault::ServerError:
            response.status = random_.Percent(50) ? 500 : 503;
            note(std::to_string(response.status));
            return response;
        default:
            break;
    }
    // The show has already acted when the faults below spoil the answer, so a repeated request
    // meets its changed state.
    const std::optional<RGSync::ScriptedResponse> answer = protocol_.Handle(request);
    response.status = answer ? static_cast<uint32_t>(answer->status) : 404U;
    response.body = answer ? answer->body : std::string();
    switch (fault) {
        case TransportFault::DroppedAfterHandling:
            note("handled, answer lost");
            throw RGSync::MakeNetworkError(NetworkFailure::CannotConnect);
        case TransportFault::TimedOutAfterHandling:
            note("handled, timed out");
            throw RGSync::MakeNetworkError(NetworkFailure::TimedOut);
        case TransportFault::OversizedBody:
            note("handled, answer too large");
            throw RGSync::MakeNetworkError(NetworkFailure::ResponseTooLarge);
        case TransportFault::MalformedBody: {
            // For a 10 byte body this draws 0 to 10, where 10 leaves it whole. The added 1 also
            // keeps the bound above zero for an empty body.
            const size_t kept = static_cast<size_t>(random_.Below(response.body.size() + 1));
            if (kept < response.body.size()) faults_met_.push_back({endpoint, fault});
            response.body = response.body.substr(0, kept);
            note(std::to_string(response.status) + " cut to " + std::to_string(response.body.size()) +
                 " bytes");
            return response;
        }
        default:
            note(std::to_string(response.status));
            return response;
    }
}

int64_t SimulatedService::MainThreadCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return main_thread_calls_;
}

int64_t SimulatedService::RefusedAcknowledgements() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_acknowledgements_;
}

int64_t SimulatedService::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// The exchange empties the list, so each fault is handed out once.
std::vector<MetFault> SimulatedService::TakeFaultsMet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(faults_met_, {});
}

std::vector<std::string> SimulatedService::TakeTrace() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(trace_, {});
}

}  // namespace RGSyncSim
