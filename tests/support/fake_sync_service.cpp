/*
 * Runs a real HTTP server on loopback that records each handled request as it arrived and answers
 * it from scripts or defaults. The listener accepts connections, a RecordingStream keeps the bytes
 * of each one, and State::Handle parses them, stores the request and picks the answer. Tests
 * script and inspect from their own threads while server threads handle requests, so the shared
 * data is guarded by one mutex. Stop must wake delayed answers and streams before it waits for the
 * server to finish.
 */
#include "support/fake_sync_service.h"

#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/loopback_ports.h"

namespace RGSync {

namespace {

// Upper limit in milliseconds for a single wait on the socket, not for a whole request.
constexpr int kSocketWaitMs = 2000;

#ifdef MSG_NOSIGNAL
// Sending to a client that has gone then fails with an error, where otherwise SIGPIPE could end
// the test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// An httplib stream over an accepted socket that keeps every byte it reads,
// so that the request's header lines can be recorded in arrival order (the
// parsed request keeps them sorted by name).
class RecordingStream final : public httplib::Stream {
public:
    // Borrows the socket; RecordingServer closes it after the stream is gone.
    explicit RecordingStream(int socket) : socket_(socket) {}

    bool is_readable() const override { return Wait(POLLIN); }
    bool is_writable() const override { return Wait(POLLOUT); }

    ssize_t read(char* buffer, size_t size) override {
        if (!is_readable()) {
            return -1;
        }
        const ssize_t count = recv(socket_, buffer, size, 0);
        if (count > 0) {
            // Head and body both collect here, in the order received, until the stream is
            // destroyed.
            raw_.append(buffer, static_cast<size_t>(count));
        }
        return count;
    }

    ssize_t write(const char* data, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        // May send fewer bytes than asked; the returned count tells the caller how far it got.
        return send(socket_, data, size, kSendFlags);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return socket_; }

    const std::string& raw() const { return raw_; }

private:
    bool Wait(short events) const {
        pollfd entry{};
        entry.fd = socket_;
        entry.events = events;
        // An error or hang-up also makes poll return a positive number, and the following recv or
        // send then reports it. A timeout counts as not ready.
        return poll(&entry, 1, kSocketWaitMs) > 0;
    }

    int socket_;
    std::string raw_;
};

// The stream of the request being handled on this thread.
thread_local const RecordingStream* t_current_stream = nullptr;

// An httplib server whose connections are read through a RecordingStream;
// each connection carries one request.
class RecordingServer final : public httplib::Server {
public:
    explicit RecordingServer(std::function<void()> on_connection)
        : on_connection_(std::move(on_connection)) {}

private:
    bool process_and_close_socket(socket_t socket) override {
        // Runs before any byte is read, so a client that connects and sends nothing is counted
        // too.
        on_connection_();
        bool connection_closed = false;
        bool handled = false;
        {
            RecordingStream stream(socket);
            t_current_stream = &stream;
            // The true argument asks httplib to close after this request, which keeps the recorded
            // bytes of one stream to one request.
            handled = process_request(stream, true, connection_closed, nullptr);
            t_current_stream = nullptr;
        }
        shutdown(socket, SHUT_RDWR);
        close(socket);
        return handled;
    }

    std::function<void()> on_connection_;
};

// Splits the raw text at the first blank line. From GET /a?x=1 HTTP/1.1 it takes the method GET,
// the target /a?x=1 and the path /a. The body is kept as received, so a chunked body would still
// contain its chunk sizes.
RecordedRequest ParseRawRequest(const std::string& raw) {
    RecordedRequest request;
    const size_t head_end = raw.find("\r\n\r\n");
    // Without a blank line head_end is npos, so the whole text is taken as the head and the body
    // stays empty.
    const std::string_view head = std::string_view(raw).substr(0, head_end);
    size_t line_start = 0;
    bool first = true;
    while (line_start <= head.size()) {
        size_t line_end = head.find("\r\n", line_start);
        if (line_end == std::string_view::npos) {
            line_end = head.size();
        }
        const std::string_view line = head.substr(line_start, line_end - line_start);
        if (first) {
            const size_t method_end = line.find(' ');
            const size_t target_end = line.find(' ', method_end + 1);
            request.method = std::string(line.substr(0, method_end));
            request.target = std::string(line.substr(method_end + 1, target_end - method_end - 1));
            request.path = request.target.substr(0, request.target.find('?'));
            first = false;
        } else if (!line.empty()) {
            request.header_lines.emplace_back(line);
        }
        // After the last line this moves past the end of the head and ends the loop.
        line_start = line_end + 2;
    }
    if (head_end != std::string::npos) {
        request.body = raw.substr(head_end + 4);
    }
    return request;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts are needed because std::tolower is undefined for negative char values.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The endpoint of a show-API path: what follows the show id segment.
std::optional<std::string> ShowEndpoint(std::string_view path) {
    if (!path.starts_with(FakeSyncService::kShowApiPrefix)) {
        return std::nullopt;
    }
    const std::string_view rest = path.substr(FakeSyncService::kShowApiPrefix.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    // For show-1/sessions/handshake/ after the prefix the result is sessions/handshake/; further
    // slashes belong to the endpoint.
    return std::string(rest.substr(slash + 1));
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
    // The first matching line wins when a header is repeated. Spaces before the value are dropped,
    // those after it are kept.
    for (const std::string& line : header_lines) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && EqualsIgnoringCase(std::string_view(line).substr(0, colon), name)) {
            size_t value_start = colon + 1;
            while (value_start < line.size() && line[value_start] == ' ') {
                ++value_start;
            }
            return line.substr(value_start);
        }
    }
    return std::nullopt;
}

// A scripted answer, with the body streamed when `stream` is set.
struct ScriptedAnswer {
    ScriptedResponse response;
    std::optional<StreamedBody> stream;
};

// The mutex guards the flags, port, scripts, handler, requests and connection count. The server
// and listener members are used without it, so Start and Stop must not run at the same time.
struct FakeSyncService::State {
    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    mutable std::condition_variable connections_changed;
    bool stopping = false;
    int port = 0;
    std::map<std::string, ScriptedAnswer> path_scripts;
    std::map<std::string, ScriptedAnswer> endpoint_scripts;
    RequestHandler request_handler;
    std::vector<RecordedRequest> requests;
    size_t connections = 0;

    std::unique_ptr<RecordingServer> server;
    std::thread listener;
    std::atomic<bool> listener_done{false};

    // Looks for an answer in a fixed order: the request handler, a script for the exact path, a
    // script for the show endpoint, then the defaults.
    ScriptedAnswer Answer(const RecordedRequest& request) {
        RequestHandler handler;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Copied so that it can be called without the lock. A handler may then call methods
            // such as Script or RequestCount, which would deadlock on this non-recursive mutex.
            handler = request_handler;
        }
        if (handler) {
            // A nullopt from the handler passes the request on to the scripts.
            if (std::optional<ScriptedResponse> answer = handler(request)) {
                return ScriptedAnswer{std::move(*answer), std::nullopt};
            }
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (const auto found = path_scripts.find(request.path); found != path_scripts.end()) {
            return found->second;
        }
        const std::optional<std::string> endpoint = ShowEndpoint(request.path);
        if (endpoint) {
            if (const auto found = endpoint_scripts.find(*endpoint); found != endpoint_scripts.end()) {
                return found->second;
            }
        }
        ScriptedResponse answer;
        if (request.path == kDiscoveryPath) {
            answer.body = DiscoveryBody(port);
        } else if (endpoint == "sessions/handshake/") {
            answer.body = "{\"session_id\":\"" + std::string(kDefaultSessionId) + "\"}";
        } else if (endpoint) {
            answer.body = "{}";
        } else {
            answer.status = 404;
            answer.body = "{}";
        }
        return ScriptedAnswer{std::move(answer), std::nullopt};
    }

    void Handle(httplib::Response& response) {
        if (t_current_stream == nullptr) {
            response.status = 500;
            return;
        }
        const RecordedRequest request = ParseRawRequest(t_current_stream->raw());
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Stored before the answer is chosen or delayed, so a test can see a request that is
            // still waiting for its response.
            requests.push_back(request);
        }
        const ScriptedAnswer script = Answer(request);
        const ScriptedResponse& answer = script.response;
        if (answer.on_request) {
            // Called without the lock and before the delay.
            answer.on_request(request);
        }
        if (answer.delay.count() > 0) {
            std::unique_lock<std::mutex> lock(mutex);
            // Stop ends the delay early, and the answer is then still filled in. The predicate
            // keeps a spurious wake-up from shortening the delay.
            stopping_changed.wait_for(lock, answer.delay, [this] { return stopping; });
        }
        response.status = answer.status;
        if (script.stream) {
            Stream(response, *script.stream);
        } else {
            response.set_content(answer.body, "application/json");
        }
    }

    // Waits up to `wait`; false when the service stops first.
    bool WaitUnlessStopping(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for answers the predicate's value, which is true once stopping is set. A wait of
        // zero just checks the flag.
        return !stopping_changed.wait_for(lock, wait, [this] { return stopping; });
    }

    void Stream(httplib::Response& response, const StreamedBody& stream) {
        // httplib calls the provider after Handle has returned, so the stream is captured by value
        // and sent lives in the lambda. With count 3 and an interval of 50 ms, pieces go out at
        // about 0, 50 and 100 ms, and the next call ends the body. A count of 0 streams until the
        // service stops or a write fails.
        response.set_chunked_content_provider(
            "application/json", [this, stream, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
                if (stream.count != 0 && sent >= stream.count) {
                    sink.done();
                    return true;
                }
                const auto wait = sent > 0 ? stream.interval : std::chrono::milliseconds(0);
                if (!WaitUnlessStopping(wait) || !sink.write(stream.piece.data(), stream.piece.size())) {
                    return false;  // the service stops or the client went away
                }
                ++sent;
                return true;
            });
    }
};

FakeSyncService::FakeSyncService() : state_(std::make_shared<State>()) {}

FakeSyncService::~FakeSyncService() {
    Stop();
}

// Can be called again after Stop; scripts, recorded requests and the connection count carry over.
void FakeSyncService::Start(int port) {
    if (state_->server) {
        throw std::logic_error("the fake sync service is already running");
    }
    // The server is owned by State and keeps these lambdas, so a shared_ptr captured here would
    // form a cycle. The plain pointer stays valid because the destructor stops the server before
    // State is released.
    State* state = state_.get();
    auto server = std::make_unique<RecordingServer>([state] {
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            ++state->connections;
        }
        state->connections_changed.notify_all();
    });
    // SO_REUSEADDR only: httplib's default also sets SO_REUSEPORT, which would
    // let two servers share a port.
    server->set_socket_options([](socket_t socket) {
        const int reuse = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    });
    const httplib::Server::Handler handler = [state](const httplib::Request&, httplib::Response& response) {
        state->Handle(response);
    };
    // The pattern matches any path, so unknown paths also reach Handle and are recorded before
    // they get their 404.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Patch(".*", handler);

    const int chosen = port == 0 ? PickFreePortOutsideDiscoveryRange() : port;
    // On failure the new server is dropped before it is stored in State, so Start can be tried
    // again.
    if (!server->bind_to_port("127.0.0.1", chosen)) {
        throw std::runtime_error("the fake sync service cannot listen on port " + std::to_string(chosen));
    }
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->port = chosen;
        // After an earlier Stop the flag is still set and would cut every delay and stream short.
        state_->stopping = false;
    }
    RecordingServer* listening = server.get();
    state_->server = std::move(server);
    // Reset before the thread starts, or it could overwrite the value set by a loop that ends at
    // once.
    state_->listener_done = false;
    // The socket listens already: connections queue until the loop accepts.
    state_->listener = std::thread([listening, state] {
        listening->listen_after_bind();
        // Lets Stop leave its waiting loop when the accept loop has already ended and is_running
        // would not become true.
        state->listener_done = true;
    });
}

// Does nothing when no server runs, so the destructor may follow an explicit Stop.
void FakeSyncService::Stop() {
    if (!state_->server) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        // Set under the lock so that a thread about to wait cannot miss the notification. Without
        // this step the join below would have to sit out a long delay or an endless stream.
        state_->stopping = true;
    }
    state_->stopping_changed.notify_all();
    // httplib's stop() only acts once the accept loop runs.
    while (!state_->server->is_running() && !state_->listener_done) {
        std::this_thread::yield();
    }
    state_->server->stop();
    // The accept loop finishes its worker threads before it returns, so no handler is running when
    // the server is destroyed.
    state_->listener.join();
    state_->server.reset();
}

int FakeSyncService::port() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    // Keeps the last port after Stop, so a test can address or restart the service there.
    return state_->port;
}

std::string FakeSyncService::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

// Replaces an earlier script for the same path, streamed or not. Paths are compared without their
// query.
void FakeSyncService::Script(const std::string& path, ScriptedResponse response) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->path_scripts[path] = ScriptedAnswer{std::move(response), std::nullopt};
}

// Applies to every show id, but a script for the exact path takes precedence.
void FakeSyncService::ScriptEndpoint(const std::string& endpoint, ScriptedResponse response) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->endpoint_scripts[endpoint] = ScriptedAnswer{std::move(response), std::nullopt};
}

// The status, delay and on_request of head still apply, but its body is not sent; the pieces of
// the stream take its place.
void FakeSyncService::ScriptStream(const std::string& path, ScriptedResponse head, StreamedBody body) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->path_scripts[path] = ScriptedAnswer{std::move(head), std::move(body)};
}

void FakeSyncService::ScriptEndpointStream(const std::string& endpoint, ScriptedResponse head,
                                           StreamedBody body) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->endpoint_scripts[endpoint] = ScriptedAnswer{std::move(head), std::move(body)};
}

// Leaves the request handler in place; setting an empty one removes it.
void FakeSyncService::ClearScripts() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->path_scripts.clear();
    state_->endpoint_scripts.clear();
}

void FakeSyncService::SetRequestHandler(RequestHandler handler) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->request_handler = std::move(handler);
}

std::vector<RecordedRequest> FakeSyncService::Requests() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    // Returns a copy, which stays unchanged while further requests arrive.
    return state_->requests;
}

size_t FakeSyncService::RequestCount() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests.size();
}

size_t FakeSyncService::ConnectionCount() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->connections;
}

// Returns true at once when the count is already reached. Connections are counted before their
// request is read, so Requests may still lack the newest one.
bool FakeSyncService::WaitForConnections(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->connections_changed.wait_for(lock, timeout,
                                                [this, count] { return state_->connections >= count; });
}

void FakeSyncService::ClearRequests() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->requests.clear();
    // The count restarts as well, so a later WaitForConnections counts from this call on. Scripts
    // stay.
    state_->connections = 0;
}

// Builds the form that ShowEndpoint takes apart. Nothing is escaped, so a slash in the show id
// would shift where the endpoint begins.
std::string FakeSyncService::ShowPath(std::string_view show_id, std::string_view endpoint) {
    std::string path(kShowApiPrefix);
    path += show_id;
    path += '/';
    path += endpoint;
    return path;
}

// The port is written as a JSON number, without quotes.
std::string FakeSyncService::DiscoveryBody(int port) {
    return "{\"service\":\"rigbinder-vectorworks-discovery\",\"discovery_version\":1,"
           "\"sync_protocol_version\":2,\"port\":" +
           std::to_string(port) + "}";
}

}  // namespace RGSync
