/*
 * Serves HTTPS on a loopback port with a key and certificate generated in memory, and counts the
 * GET requests that reach its handler. The constructor makes the key, signs the certificate with
 * it, binds the port and only then starts the listener thread. That thread and the handler share
 * one heap-allocated state with the caller, which the destructor keeps alive until the thread is
 * joined.
 */
#include "support/self_signed_tls_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "support/loopback_ports.h"

namespace RGSync {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

std::unique_ptr<EVP_PKEY, KeyDeleter> MakeKey() {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    if (!key) {
        throw std::runtime_error("cannot generate a test key");
    }
    return key;
}

// Subject and issuer are the same name, which makes the certificate self-signed. Signing comes
// last because the signature covers every field set before it. Validity runs from 3600 seconds ago
// to 86400 seconds ahead, and version value 2 means X.509 v3.
std::unique_ptr<X509, CertificateDeleter> MakeSelfSignedCertificate(EVP_PKEY* key) {
    std::unique_ptr<X509, CertificateDeleter> certificate(X509_new());
    // The name belongs to the certificate and is not freed separately; it is null when allocation
    // failed, so the check below stops there.
    X509_NAME* name = certificate ? X509_get_subject_name(certificate.get()) : nullptr;
    const auto* common_name = reinterpret_cast<const unsigned char*>("127.0.0.1");
    if (name == nullptr || X509_set_version(certificate.get(), 2) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400) == nullptr ||
        X509_set_pubkey(certificate.get(), key) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, common_name, -1, -1, 0) != 1 ||
        X509_set_issuer_name(certificate.get(), name) != 1 ||
        X509_sign(certificate.get(), key, EVP_sha256()) == 0) {
        throw std::runtime_error("cannot make a self-signed test certificate");
    }
    return certificate;
}

}  // namespace

struct SelfSignedTlsServer::State {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;
    // Set when listening ends, even if it never got going, so the destructor's wait can finish.
    std::atomic<bool> listener_done{false};
    std::atomic<int> requests{0};
    int port = 0;
};

SelfSignedTlsServer::SelfSignedTlsServer() : state_(std::make_unique<State>()) {
    const auto key = MakeKey();
    const auto certificate = MakeSelfSignedCertificate(key.get());
    // The server context takes its own references to both.
    state_->server = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
    if (!state_->server->is_valid()) {
        throw std::runtime_error("cannot set up the TLS test server");
    }
    State* state = state_.get();
    state_->server->Get(".*", [state](const httplib::Request&, httplib::Response& response) {
        // Atomic, as handlers run on the server's worker threads while a test reads the count.
        ++state->requests;
        response.set_content("{}", "application/json");
    });
    state_->port = PickFreePortOutsideDiscoveryRange();
    if (!state_->server->bind_to_port("127.0.0.1", state_->port)) {
        throw std::runtime_error("the TLS test server cannot listen");
    }
    // Started after the last step that can throw, so a failed constructor leaves no joinable
    // thread behind.
    state_->listener = std::thread([state] {
        state->server->listen_after_bind();
        state->listener_done = true;
    });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
    // stop() acts only on a running server; called too early it would do nothing and join() could
    // wait forever.
    while (!state_->server->is_running() && !state_->listener_done) {
        std::this_thread::yield();
    }
    state_->server->stop();
    state_->listener.join();
}

int SelfSignedTlsServer::port() const {
    return state_->port;
}

std::string SelfSignedTlsServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(state_->port);
}

int SelfSignedTlsServer::request_count() const {
    return state_->requests;
}

}  // namespace RGSync
