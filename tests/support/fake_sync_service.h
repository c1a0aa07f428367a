#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RGSync {

// One request as it arrived at the fake service.
struct RecordedRequest {
    std::string method;
    std::string target;                     // the request target as sent, path and query, not decoded
    std::string path;                       // the target without its query
    std::vector<std::string> header_lines;  // "Name: value", in arrival order
    std::string body;                       // the raw body bytes

    // The value of the first header of that name (case-insensitive).
    std::optional<std::string> Header(std::string_view name) const;
};

// A body sent in pieces (chunked transfer encoding): an endless answer, one
// that drips, or one that stalls after its first piece.
struct StreamedBody {
    std::string piece;  // sent again and again
    size_t count = 0;   // how many pieces; 0 for no end
    // Waited before every piece but the first; cut short when the service
    // stops.
    std::chrono::milliseconds interval{0};
};

// How the fake service answers one path.
struct ScriptedResponse {
    int status = 200;
    std::string body;
    // Waited before answering; cut short when the service stops.
    std::chrono::milliseconds delay{0};
    // Run on the service's thread when the request has arrived, before the
    // delay (e.g. to raise a stop flag in the middle of a scan).
    std::function<void(const RecordedRequest&)> on_request;
};

// A scriptable stand-in for the Rigbinder desktop sync service on 127.0.0.1:
// the discovery endpoint and the show API. Every request is recorded with its
// raw header lines in arrival order and its raw body; each connection carries
// one request.
//
// Default answers: the discovery endpoint answers as the desktop service on
// this port; the handshake gives {"session_id":"fake-session"}; every other
// show-API path gives 200 with {}; anything else 404.
class FakeSyncService {
public:
    static constexpr std::string_view kShowApiPrefix = "/api/integrations/vectorworks/v2/shows/";
    static constexpr std::string_view kDiscoveryPath = "/api/local-runtime/vectorworks-discovery/";
    static constexpr std::string_view kDefaultSessionId = "fake-session";

    FakeSyncService();
    ~FakeSyncService();
    FakeSyncService(const FakeSyncService&) = delete;
    FakeSyncService& operator=(const FakeSyncService&) = delete;

    // Listens on 127.0.0.1:port. Port 0 takes a free port outside the
    // discovery range (51000-51511). Throws when the port is taken.
    void Start(int port = 0);
    // Stops listening and waits for every request in progress (delays are
    // cut short). Safe to call twice.
    void Stop();

    int port() const;
    std::string base_url() const;  // "http://127.0.0.1:" + port

    // The answer for requests to exactly this path (query ignored).
    void Script(const std::string& path, ScriptedResponse response);
    // The answer for one show-API endpoint (e.g. "apply/pull/") of any show.
    void ScriptEndpoint(const std::string& endpoint, ScriptedResponse response);
    // Answers with the status, delay and hook of `head`, then streams `body`
    // in place of head.body. The body ends after its count of pieces, when
    // the client goes away or when the service stops.
    void ScriptStream(const std::string& path, ScriptedResponse head, StreamedBody body);
    void ScriptEndpointStream(const std::string& endpoint, ScriptedResponse head, StreamedBody body);
    // Forgets every script.
    void ClearScripts();

    // Computes answers at run time (e.g. a service with state of its own).
    // Consulted before the scripts and the default answers: a request for
    // which the handler returns nothing falls through to them. Runs on the
    // service's threads, without the service's lock held, so it may call the
    // service's own operations. An empty handler removes it.
    using RequestHandler = std::function<std::optional<ScriptedResponse>(const RecordedRequest&)>;
    void SetRequestHandler(RequestHandler handler);

    std::vector<RecordedRequest> Requests() const;
    size_t RequestCount() const;
    // Accepted TCP connections, with or without a request (a reachability
    // test connects and closes without sending anything).
    size_t ConnectionCount() const;
    // Waits until at least `count` connections were accepted (a connection is
    // counted by the thread that serves it, which may start after the client
    // is done with it); false when the timeout passed first.
    bool WaitForConnections(size_t count, std::chrono::milliseconds timeout) const;
    // Forgets the recorded requests and connections.
    void ClearRequests();

    // kShowApiPrefix + show_id + "/" + endpoint.
    static std::string ShowPath(std::string_view show_id, std::string_view endpoint);
    // The answer of the desktop service's discovery endpoint for a port.
    static std::string DiscoveryBody(int port);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace RGSync
