// The HTTP transport on libcurl (Linux and macOS).
//
// Every call owns one easy handle, one multi handle and one header list and
// frees them before it returns; connection reuse, cookies and credentials
// therefore never cross calls or threads. Certificate verification keeps
// libcurl's defaults (peer and host name are always verified).
//
// The transfer runs in a loop of short waits on the multi handle, so that a
// raised cancellation flag and the send and receive limits, which libcurl
// does not offer, are checked every few milliseconds. libcurl's callbacks
// never let an exception out: they catch everything and stop the transfer.

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/http_transport.h"
#include "service/json.h"
#include "service/loopback_host.h"

namespace RGSync {

namespace {

// libcurl's global state is set up once per process, thread-safely (a
// function-local static), and never torn down: other threads may still be
// sending while the process ends.
bool EnsureCurlInitialised() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

using Clock = std::chrono::steady_clock;

// How long one wait for socket activity may last: the longest a raised
// cancellation flag or an expired limit goes unnoticed.
constexpr int kPollSliceMs = 20;

// The most header bytes an answer may carry (status line and header lines
// together): WinHTTP's default limit for response headers.
constexpr size_t kMaxResponseHeaderBytes = size_t{64} << 10;

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

std::optional<std::string> GetUrlPart(CURLU* url, CURLUPart part, unsigned int flags) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

// The parts of a URL in UTF-8, as the request is sent.
struct UrlParts {
    bool secure = false;
    uint16_t port = 0;
    std::string host;
    std::string path;  // path and "?" query
};

[[noreturn]] void ThrowInvalidAddress() {
    throw UserFacingSyncError(std::string(kInvalidServerAddressMessage));
}

UrlParts SplitUrl(std::string_view url) {
    // Valid UTF-8 without NUL bytes only (an empty text is invalid too).
    if (Utf8ToWide(url).empty() || url.find('\0') != std::string_view::npos) {
        ThrowInvalidAddress();
    }
    const CurlUrl handle(curl_url());
    if (!handle) {
        ThrowInvalidAddress();
    }
    // No decoding, no escaping and no removal of dot segments.
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
        ThrowInvalidAddress();
    }
    UrlParts parts;
    const std::optional<std::string> scheme = GetUrlPart(handle.get(), CURLUPART_SCHEME, 0);
    if (scheme == "https") {
        parts.secure = true;
    } else if (scheme != "http") {
        ThrowInvalidAddress();
    }
    std::optional<std::string> host = GetUrlPart(handle.get(), CURLUPART_HOST, 0);
    const std::optional<std::string> port = GetUrlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!host || host->empty() || !port) {
        ThrowInvalidAddress();
    }
    unsigned int port_number = 0;
    const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), port_number);
    if (error != std::errc() || end != port->data() + port->size() || port_number == 0 ||
        port_number > 65535) {
        ThrowInvalidAddress();
    }
    parts.port = static_cast<uint16_t>(port_number);
    parts.host = std::move(*host);
    parts.path = GetUrlPart(handle.get(), CURLUPART_PATH, 0).value_or("");
    if (const std::optional<std::string> query = GetUrlPart(handle.get(), CURLUPART_QUERY, 0)) {
        parts.path += '?';
        parts.path += *query;
    }
    if (parts.path.empty()) {
        parts.path.push_back('/');
    }
    return parts;
}

NetworkFailure ClassifyCurlError(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return NetworkFailure::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return NetworkFailure::NameNotResolved;
        case CURLE_ABORTED_BY_CALLBACK:
            return NetworkFailure::Cancelled;
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return NetworkFailure::CannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return NetworkFailure::SecureFailure;
        case CURLE_FILESIZE_EXCEEDED:
            return NetworkFailure::ResponseTooLarge;
        default:
            return NetworkFailure::Other;
    }
}

// What one exchange has received so far, shared with libcurl's callbacks
// (which run on the calling thread, inside curl_multi_perform).
struct Reception {
    std::string body;
    size_t header_bytes = 0;
    bool received_any = false;
    Clock::time_point last_received{};
    // Set by a callback that stopped the transfer.
    std::optional<NetworkFailure> failure;

    void MarkReceived() noexcept {
        received_any = true;
        last_received = Clock::now();
    }
};

// CURLOPT_WRITEFUNCTION. Returning anything but the byte count stops the
// transfer (CURLE_WRITE_ERROR).
size_t ReceiveBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* reception = static_cast<Reception*>(user);
    const size_t bytes = size * count;
    try {
        reception->MarkReceived();
        if (bytes > kMaxHttpResponseBodyBytes - reception->body.size()) {
            reception->failure = NetworkFailure::ResponseTooLarge;
            return 0;
        }
        reception->body.append(data, bytes);
        return bytes;
    } catch (...) {
        // Memory ran out: nothing may unwind through libcurl's C code.
        reception->failure = NetworkFailure::Other;
        return 0;
    }
}

// CURLOPT_HEADERFUNCTION: the header lines count as received bytes; they are
// not kept.
size_t ReceiveHeader(char* /*data*/, size_t size, size_t count, void* user) noexcept {
    auto* reception = static_cast<Reception*>(user);
    const size_t bytes = size * count;
    reception->MarkReceived();
    if (bytes > kMaxResponseHeaderBytes - reception->header_bytes) {
        reception->failure = NetworkFailure::ResponseTooLarge;
        return 0;
    }
    reception->header_bytes += bytes;
    return bytes;
}

// libcurl has one limit for name resolution and connection together; the
// send and receive limits are kept by the transfer loop, and the four limits
// added up bound the whole exchange. A limit of 0 or below means no limit.
long PhaseSum(std::initializer_list<int32_t> limits) {
    int64_t sum = 0;
    for (const int32_t limit : limits) {
        if (limit <= 0) {
            return 0;
        }
        sum += limit;
    }
    return static_cast<long>(std::min<int64_t>(sum, INT32_MAX));
}

bool Exceeded(Clock::time_point since, Clock::time_point now, int32_t limit_ms) {
    return limit_ms > 0 && now - since > std::chrono::milliseconds(limit_ms);
}

// The easy handle attached to a multi handle for the life of the object.
class AttachedTransfer {
public:
    AttachedTransfer(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        attached_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    }
    ~AttachedTransfer() {
        if (attached_) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }
    AttachedTransfer(const AttachedTransfer&) = delete;
    AttachedTransfer& operator=(const AttachedTransfer&) = delete;
    bool attached() const { return attached_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool attached_ = false;
};

// Runs the transfer of an attached easy handle to its end and returns how it
// ended: nothing when it completed, otherwise the failure. Ends it early on
// cancellation and when the send or receive limit is exceeded.
std::optional<NetworkFailure> RunTransfer(CURLM* multi, CURL* easy, Reception& reception, size_t upload_size,
                                          const HttpTimeouts& timeouts,
                                          const CancellationFlag& cancellation) {
    std::optional<Clock::time_point> sending_since;  // the connection is made, the request going out
    std::optional<Clock::time_point> sent_at;        // the request has gone out
    while (true) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            return NetworkFailure::Other;
        }
        if (reception.failure) {
            return reception.failure;
        }
        if (running == 0) {
            break;
        }
        if (IsCancellationRequested(cancellation)) {
            return NetworkFailure::Cancelled;
        }
        const Clock::time_point now = Clock::now();
        if (!sending_since) {
            curl_off_t pretransfer_us = 0;
            if ((curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us) == CURLE_OK &&
                 pretransfer_us > 0) ||
                reception.received_any) {
                sending_since = now;
            }
        }
        if (sending_since && !sent_at) {
            curl_off_t uploaded = 0;
            curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
            // An answer that begins early ends the sending as well.
            if (static_cast<size_t>(std::max<curl_off_t>(uploaded, 0)) >= upload_size ||
                reception.received_any) {
                sent_at = now;
            } else if (Exceeded(*sending_since, now, timeouts.send_ms)) {
                return NetworkFailure::TimedOut;
            }
        }
        if (sent_at) {
            const Clock::time_point quiet_since =
                reception.received_any ? std::max(*sent_at, reception.last_received) : *sent_at;
            if (Exceeded(quiet_since, now, timeouts.receive_ms)) {
                return NetworkFailure::TimedOut;
            }
        }
        if (curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr) != CURLM_OK) {
            return NetworkFailure::Other;
        }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            const CURLcode result = message->data.result;
            if (result == CURLE_OK) {
                return std::nullopt;
            }
            return ClassifyCurlError(result);
        }
    }
    return NetworkFailure::Other;
}

// No list (the request fails unsent) for a key that would break its header
// line.
CurlList BuildHeaderList(std::string_view api_key, std::string_view body) {
    // The three request headers in this order; libcurl's own Accept and
    // Content-Type defaults are replaced, and "Expect: 100-continue" is
    // suppressed (an empty "Expect:" removes the header).
    if (!IsSafeHeaderValue(api_key)) {
        return CurlList(nullptr);
    }
    std::string lines[4];
    size_t count = 0;
    lines[count++] = "Accept: application/json";
    if (!api_key.empty()) {
        lines[count] = "X-RG-API-Key: ";
        lines[count++] += api_key;
    }
    lines[count++] = body.empty() ? "Content-Type:" : "Content-Type: application/json";
    lines[count++] = "Expect:";
    curl_slist* list = nullptr;
    for (size_t i = 0; i < count; ++i) {
        curl_slist* grown = curl_slist_append(list, lines[i].c_str());
        if (grown == nullptr) {
            curl_slist_free_all(list);
            return CurlList(nullptr);
        }
        list = grown;
    }
    return CurlList(list);
}

}  // namespace

ParsedServerUrl ParseServerUrl(std::string_view url) {
    if (!EnsureCurlInitialised()) {
        ThrowInvalidAddress();
    }
    UrlParts parts = SplitUrl(url);
    ParsedServerUrl parsed;
    parsed.secure = parts.secure;
    parsed.port = parts.port;
    parsed.host = Utf8ToWide(parts.host);
    parsed.path = Utf8ToWide(parts.path);
    return parsed;
}

HttpResponse SendHttpRequest(std::string_view method, std::string_view url, std::string_view api_key,
                             std::string_view body, const HttpTimeouts& timeouts,
                             const CancellationFlag& cancellation) {
    if (IsCancellationRequested(cancellation)) {
        throw MakeNetworkError(NetworkFailure::Cancelled);
    }
    if (!EnsureCurlInitialised()) {
        throw MakeNetworkError(NetworkFailure::Other);
    }
    const UrlParts parts = SplitUrl(url);
    std::string target = parts.secure ? "https://" : "http://";
    target += parts.host;
    target += ':';
    target += std::to_string(parts.port);
    target += parts.path;
    const std::string method_text(method);
    const std::string agent = HttpUserAgent();

    const CurlEasy easy(curl_easy_init());
    const CurlMulti multi(curl_multi_init());
    const CurlList headers = BuildHeaderList(api_key, body);
    if (!easy || !multi || !headers) {
        throw MakeNetworkError(NetworkFailure::Other);
    }
    Reception reception;
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // A loopback host goes direct (an empty proxy overrides the environment):
    // the API key must not reach a proxy. Every other host uses the
    // environment's proxy settings.
    if (IsLoopbackHost(parts.host)) {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, PhaseSum({timeouts.resolve_ms, timeouts.connect_ms}));
    curl_easy_setopt(
        handle, CURLOPT_TIMEOUT_MS,
        PhaseSum({timeouts.resolve_ms, timeouts.connect_ms, timeouts.send_ms, timeouts.receive_ms}));
    // An answer that announces a larger body is refused before it is read.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpResponseBodyBytes));
    if (method_text == "GET" && body.empty()) {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
        if (method_text != "POST") {
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_text.c_str());
        }
        if (method_text == "POST" || !body.empty()) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            // Never a null pointer: libcurl would then read the body from stdin.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
        }
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ReceiveBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reception);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &ReceiveHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reception);

    std::optional<NetworkFailure> failure;
    {
        const AttachedTransfer transfer(multi.get(), handle);
        failure = transfer.attached()
                      ? RunTransfer(multi.get(), handle, reception, body.size(), timeouts, cancellation)
                      : NetworkFailure::Other;
    }
    if (failure) {
        throw MakeNetworkError(*failure);
    }
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 0 ||
        status > static_cast<long>(UINT32_MAX)) {
        status = 0;
    }
    HttpResponse response;
    response.status = static_cast<uint32_t>(status);
    response.body = TrimWhitespace(reception.body);
    return response;
}

}  // namespace RGSync
