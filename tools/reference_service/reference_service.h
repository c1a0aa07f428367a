#pragma once

#include <string>

#include "reference_service/event_log.h"
#include "reference_service/protocol_handler.h"
#include "reference_service/show_model.h"
#include "support/fake_sync_service.h"

namespace RGSync::Reference {

struct ReferenceServiceSettings {
    std::string show_id = "demo-show";
    std::string api_key;  // never empty: see GenerateApiKey
    FieldValues field_mapping = DefaultFieldMapping();
};

// A new random API key: 32 lower-case hexadecimal digits from the system's
// random source.
std::string GenerateApiKey();

// The reference desktop sync service: a ReferenceShow behind the show API on
// 127.0.0.1, with the discovery endpoint of the desktop app.
class ReferenceService {
public:
    // Port choices of Start besides a port number.
    static constexpr int kAnyPortOutsideDiscoveryRange = 0;
    static constexpr int kAnyPortInDiscoveryRange = -1;

    ReferenceService(ReferenceServiceSettings settings, EventLog& log);
    ~ReferenceService();
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    // Listens on 127.0.0.1: on `port`, on a free port outside the discovery
    // range, or on the first free port of the range (51000-51511), where the
    // plug-in's discovery looks. Never waits: throws std::runtime_error at
    // once when the port (or every port of the range) is taken.
    void Start(int port);
    // Ends the apply waits in progress and stops listening. Safe to call
    // twice.
    void Stop();

    int port() const { return http_.port(); }
    std::string base_url() const { return http_.base_url(); }
    // "RGCFG1:" form of base_url, show id and API key, for the plug-in's
    // Start Sync prompt.
    std::string connection_blob() const;
    const std::string& show_id() const { return settings_.show_id; }

    ReferenceShow& show() { return show_; }
    const ReferenceShow& show() const { return show_; }

private:
    const ReferenceServiceSettings settings_;
    ReferenceShow show_;
    ReferenceProtocol protocol_;
    FakeSyncService http_;  // last: stopped (by Stop or its destructor) before the rest goes
};

}  // namespace RGSync::Reference
