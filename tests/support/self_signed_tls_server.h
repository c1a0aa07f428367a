#pragma once

#include <memory>
#include <string>

namespace RGSync {

// An HTTPS server on 127.0.0.1 (outside the discovery range) whose
// certificate is self-signed, made in memory when the server starts. A client
// that verifies certificates cannot complete the TLS handshake with it.
class SelfSignedTlsServer {
public:
    SelfSignedTlsServer();
    ~SelfSignedTlsServer();
    SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
    SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

    int port() const;
    std::string base_url() const;  // "https://127.0.0.1:" + port

    // The number of requests that got through (none, with a verifying client).
    int request_count() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace RGSync
