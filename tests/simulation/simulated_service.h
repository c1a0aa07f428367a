#pragma once

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "call_faults.h"
#include "reference_service/event_log.h"
#include "reference_service/protocol_handler.h"
#include "reference_service/show_model.h"
#include "seeded_random.h"
#include "service/http_transport.h"

namespace RGSyncSim {

// What goes wrong with one request on its way to the service and back.
enum class TransportFault {
    None,
    RefusedBeforeSending,   // the connection fails; the service sees nothing
    DroppedAfterHandling,   // the service acted, the answer is lost
    TimedOutAfterHandling,  // the service acted, the answer came too late
    ClientError,            // 4xx, the service did nothing
    ServerError,            // 5xx, the service did nothing
    MalformedBody,          // the service acted, the answer is cut short
    OversizedBody,          // the service acted, the answer is too large
};

inline constexpr int kTransportFaultKinds = 7;  // the faults after None

const char* FaultName(TransportFault fault);

// A fault a request met, by the endpoint it went to.
struct MetFault {
    std::string endpoint;
    TransportFault fault = TransportFault::None;
};

// The desktop sync service in memory: the reference show behind its
// protocol, reached through an HttpTransport that the simulation hands to
// the service client. Faults are drawn from the seed's own stream (calls
// come from the worker job, which the simulation runs at points it chooses,
// so their order is fixed by the seed).
class SimulatedService {
public:
    SimulatedService(uint64_t seed, std::string show_id, std::string api_key);

    RGSync::HttpTransport Transport();

    RGSync::Reference::ReferenceShow& Show() { return show_; }
    std::string BaseUrl() const { return "http://desktop.sim:7700"; }

    // The chance in 100 that a request meets a fault; 0 stops faults.
    void SetFaultPercent(uint32_t percent) { fault_percent_ = percent; }
    // Counts every request among the fallible calls; the one CallFaults
    // chooses meets `fault` (the torture mode).
    void UseCallFaults(CallFaults* faults, TransportFault fault) {
        call_faults_ = faults;
        call_fault_ = fault;
    }
    // The thread that must never send (the host's main thread).
    void SetMainThread(std::thread::id id) { main_thread_ = id; }

    // Requests sent from the main thread (must stay 0).
    int64_t MainThreadCalls() const;
    int64_t Calls() const;
    // Acknowledgements refused with a client error (4xx): the plug-in drops
    // such a body for good, and only its memory keeps what it reported.
    int64_t RefusedAcknowledgements() const;
    // The faults requests met since the last call (a malformed answer only
    // when it was cut short).
    std::vector<MetFault> TakeFaultsMet();
    // One line per request: endpoint, fault and status, for --trace.
    std::vector<std::string> TakeTrace();

private:
    RGSync::HttpResponse Handle(std::string_view method, std::string_view url, std::string_view api_key,
                                std::string_view body);

    std::ostringstream account_;
    RGSync::Reference::EventLog log_{account_};
    RGSync::Reference::ReferenceShow show_;
    RGSync::Reference::ReferenceProtocol protocol_;
    SeededRandom random_;
    uint32_t fault_percent_ = 0;
    CallFaults* call_faults_ = nullptr;
    TransportFault call_fault_ = TransportFault::None;
    std::thread::id main_thread_;

    mutable std::mutex mutex_;  // the worker's calls and the main thread's reads
    int64_t calls_ = 0;
    int64_t main_thread_calls_ = 0;
    int64_t refused_acknowledgements_ = 0;
    std::vector<std::string> trace_;
    std::vector<MetFault> faults_met_;
};

}  // namespace RGSyncSim
