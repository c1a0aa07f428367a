// The HTTP transport on libcurl (Linux and macOS).
//
// Every call owns one easy handle and one header list and frees both before
// it returns; connection reuse, cookies and credentials therefore never cross
// calls or threads. Certificate verification keeps libcurl's defaults (peer
// and host name are always verified).

#include <curl/curl.h>

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/http_transport.h"
#include "service/json.h"

namespace RGSync {

namespace {

// libcurl's global state is set up once per process, thread-safely (a
// function-local static), and never torn down: other threads may still be
// sending while the process ends.
bool EnsureCurlInitialised() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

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

using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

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
        default:
            return NetworkFailure::Other;
    }
}

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    const size_t bytes = size * count;
    static_cast<std::string*>(user)->append(data, bytes);
    return bytes;
}

// libcurl has one limit for name resolution and connection together and one
// for the whole exchange; it has no separate send and receive limits. The
// four phase limits therefore become: connect phase = resolve + connect; the
// whole exchange = resolve + connect + send + receive, the longest time the
// phases could take together. A limit of 0 or below means no limit.
long PhaseSum(std::initializer_list<int32_t> limits) {
    int64_t sum = 0;
    for (const int32_t limit : limits) {
        if (limit <= 0) {
            return 0;
        }
        sum += limit;
    }
    return static_cast<long>(sum);
}

CurlList BuildHeaderList(std::string_view api_key, std::string_view body) {
    // The three request headers in this order; libcurl's own Accept and
    // Content-Type defaults are replaced, and "Expect: 100-continue" is
    // suppressed (an empty "Expect:" removes the header).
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
                             const CancellationFlag& /*cancellation*/) {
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
    const CurlList headers = BuildHeaderList(api_key, body);
    if (!easy || !headers) {
        throw MakeNetworkError(NetworkFailure::Other);
    }
    std::string received;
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
    // 127.0.0.1 goes direct (an empty proxy overrides the environment); every
    // other host, localhost included, uses the environment's proxy settings.
    if (parts.host == "127.0.0.1") {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, PhaseSum({timeouts.resolve_ms, timeouts.connect_ms}));
    curl_easy_setopt(
        handle, CURLOPT_TIMEOUT_MS,
        PhaseSum({timeouts.resolve_ms, timeouts.connect_ms, timeouts.send_ms, timeouts.receive_ms}));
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
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        throw MakeNetworkError(ClassifyCurlError(result));
    }
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 0 ||
        status > static_cast<long>(UINT32_MAX)) {
        status = 0;
    }
    HttpResponse response;
    response.status = static_cast<uint32_t>(status);
    response.body = TrimWhitespace(received);
    return response;
}

}  // namespace RGSync
