// The HTTP transport on WinHTTP (Windows).
//
// Every call opens its own session, connection and request and closes all
// three before it returns, so that nothing (connections, cookies,
// credentials) crosses calls or threads. Certificates are always verified
// (WinHTTP's default, never relaxed here) and redirects are not followed.
//
// The session is asynchronous: each step (send, receive the answer, query
// and read the body) is started here and its completion reported by the
// status callback, which the calling thread waits for in slices of 20 ms. A
// raised cancellation flag, or the whole exchange outlasting its four limits
// added up, is noticed within one slice; the calling thread then closes the
// request handle, which is how WinHTTP aborts an operation in progress, and
// waits for WinHTTP to report that handle closed. Only the calling thread
// ever opens or closes a handle.
//
// Nothing of WinHTTP's may reach this module once the call has returned:
//  - The status callback is installed on the request alone. The session and
//    the connection never have one, so their closing (which WinHTTP may
//    report on its own threads, after the request is gone) calls nothing.
//  - The request's closing notice is the last call WinHTTP makes for it. The
//    call returns only after that notice, and after every callback already
//    running has left this module.
//  - Everything WinHTTP was handed for the request (headers, body, read
//    buffer) and the events its callback sets live in one RequestState.
//  - Each request holds a reference on the module from its opening until
//    its closing notice. Should WinHTTP not report the request closed within
//    kCloseWaitMs, the call gives up waiting: the RequestState and the
//    module reference are then deliberately kept for good, so that a late
//    callback finds its memory and its code still there.
// WinHTTP on Wine does not cut short a receive in progress when a handle is
// closed (tests/windows/network/wine_close_test.cpp shows it); there the
// closing notice, and so the return, come when the step's own limit ends it.

// winsock2.h (for the socket error codes) must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/http_transport.h"
#include "service/json.h"
#include "service/loopback_host.h"
#include "service/platform/winhttp/winhttp_open_requests.h"

namespace RGSync {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for a completion may last: the longest a raised
// cancellation flag or an expired limit goes unnoticed.
constexpr DWORD kWaitSliceMs = 20;

// The most header bytes an answer may carry (WinHTTP's own default, stated).
constexpr DWORD kMaxResponseHeaderBytes = DWORD{64} << 10;

// The most bytes asked for in one read.
constexpr DWORD kReadChunkBytes = DWORD{64} << 10;

// How long closing an aborted request may take before the wait for it is
// given up (its state and the module reference are then kept for good, so
// that a late callback finds them). A test build may shorten it.
#ifdef RGSYNC_WINHTTP_CLOSE_WAIT_MS
constexpr DWORD kCloseWaitMs = RGSYNC_WINHTTP_CLOSE_WAIT_MS;
#else
constexpr DWORD kCloseWaitMs = 30000;
#endif

// Requests opened and not yet reported closed by WinHTTP (those given up
// on included), and status callbacks running at this moment.
std::atomic<int> g_open_requests{0};
std::atomic<int> g_callbacks_running{0};

[[noreturn]] void ThrowInvalidAddress() {
    throw UserFacingSyncError(std::string(kInvalidServerAddressMessage));
}

const wchar_t* AsWide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string FromWide(const wchar_t* text, DWORD length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

NetworkFailure ClassifyWinHttpError(DWORD code) {
    switch (code) {
        // Some WinHTTP implementations (Wine's among them) pass the socket's
        // own codes through for timeouts and broken connections.
        case ERROR_WINHTTP_TIMEOUT:
        case ERROR_TIMEOUT:
        case WSAETIMEDOUT:
            return NetworkFailure::TimedOut;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return NetworkFailure::NameNotResolved;
        case ERROR_WINHTTP_OPERATION_CANCELLED:
            return NetworkFailure::Cancelled;
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case WSAECONNREFUSED:
        case WSAECONNRESET:
        case WSAECONNABORTED:
            return NetworkFailure::CannotConnect;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            return NetworkFailure::SecureFailure;
        case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
            return NetworkFailure::ResponseTooLarge;
        default:
            return NetworkFailure::Other;
    }
}

// The failure of the WinHTTP call that just returned false, taken at once.
NetworkFailure LastWinHttpFailure() {
    return ClassifyWinHttpError(GetLastError());
}

// A session or connection handle, closed when it goes out of scope. Neither
// ever has a status callback: closing them calls nothing of ours.
struct InternetHandleCloser {
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// One request's share of WinHTTP: what it was handed (the header block, the
// body and the read buffer, which it may read or fill until it reports the
// request closed) and what its status callback reports.
struct RequestState {
    HANDLE completed = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // a step ended (auto-reset)
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);      // the request handle is gone
    DWORD error = 0;                                                  // the step's WinHTTP error, 0 if none
    DWORD bytes = 0;                                                  // bytes available, or read
    const std::u16string headers;
    const std::string body;
    std::string buffer = std::string(kReadChunkBytes, '\0');

    RequestState(std::u16string header_block, std::string_view request_body)
        : headers(std::move(header_block)), body(request_body) {}
    ~RequestState() {
        if (completed != nullptr) CloseHandle(completed);
        if (closed != nullptr) CloseHandle(closed);
    }
    RequestState(const RequestState&) = delete;
    RequestState& operator=(const RequestState&) = delete;
};

// Counts a status callback as running from its first instruction to its
// return (as near as C++ can say).
class RunningCallback {
public:
    RunningCallback() { g_callbacks_running.fetch_add(1, std::memory_order_acq_rel); }
    ~RunningCallback() { g_callbacks_running.fetch_sub(1, std::memory_order_acq_rel); }
    RunningCallback(const RunningCallback&) = delete;
    RunningCallback& operator=(const RunningCallback&) = delete;
};

// Runs on WinHTTP's threads (or inside a WinHTTP call on ours), for the
// request only. Never throws.
void CALLBACK OnRequestStatus(HINTERNET /*handle*/, DWORD_PTR context, DWORD status, LPVOID info,
                              DWORD info_length) {
    const RunningCallback running;
    auto* state = reinterpret_cast<RequestState*>(context);
    if (state == nullptr) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            state->error = 0;
            SetEvent(state->completed);
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            state->error = 0;
            state->bytes = info != nullptr ? *static_cast<const DWORD*>(info) : 0;
            SetEvent(state->completed);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            state->error = 0;
            state->bytes = info_length;
            SetEvent(state->completed);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            state->error = info != nullptr ? static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError
                                           : ERROR_WINHTTP_INTERNAL_ERROR;
            if (state->error == 0) state->error = ERROR_WINHTTP_INTERNAL_ERROR;
            SetEvent(state->completed);
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            // The last call for this request: the state is the waiter's to
            // free once this returns.
            SetEvent(state->closed);
            break;
        default:
            break;
    }
}

// A reference on the module that holds OnRequestStatus, so that it stays
// loaded while WinHTTP may still call it, whoever else lets it go.
class ModuleReference {
public:
    ModuleReference() {
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(&OnRequestStatus), &module_)) {
            module_ = nullptr;
        }
    }
    ~ModuleReference() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    ModuleReference(const ModuleReference&) = delete;
    ModuleReference& operator=(const ModuleReference&) = delete;

    bool held() const { return module_ != nullptr; }
    // Never let go: a callback may still come.
    void KeepForGood() { module_ = nullptr; }

private:
    HMODULE module_ = nullptr;
};

// The request handle with its state. Closing it aborts a step in progress;
// the state and the module reference are let go only once WinHTTP has
// reported the handle closed and no callback is running any more.
class OpenRequest {
public:
    OpenRequest(HINTERNET handle, std::unique_ptr<RequestState> state)
        : handle_(handle), state_(std::move(state)) {
        g_open_requests.fetch_add(1, std::memory_order_acq_rel);
    }
    ~OpenRequest() {
        if (!callback_set_) {
            // Nothing can call back: the handle is gone with this call.
            WinHttpCloseHandle(handle_);
            g_open_requests.fetch_sub(1, std::memory_order_acq_rel);
            return;
        }
        WinHttpCloseHandle(handle_);
        if (WaitForSingleObject(state_->closed, kCloseWaitMs) != WAIT_OBJECT_0) {
            // WinHTTP still holds the request: what it may touch stays, and
            // so does the module its callback lives in.
            static_cast<void>(state_.release());
            module_.KeepForGood();
            return;
        }
        // The closing notice may still be on its way out of the callback.
        while (g_callbacks_running.load(std::memory_order_acquire) != 0) SwitchToThread();
        g_open_requests.fetch_sub(1, std::memory_order_acq_rel);
    }
    OpenRequest(const OpenRequest&) = delete;
    OpenRequest& operator=(const OpenRequest&) = delete;

    HINTERNET handle() const { return handle_; }
    RequestState& state() { return *state_; }
    DWORD_PTR context() const { return reinterpret_cast<DWORD_PTR>(state_.get()); }

    // Installs the status callback and its context on the request. False
    // when WinHTTP refuses either (the request must not be used then).
    bool AttachCallback() {
        if (!module_.held() || state_->completed == nullptr || state_->closed == nullptr) return false;
        DWORD_PTR context_value = context();
        if (!WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context_value, sizeof(context_value))) {
            return false;
        }
        if (WinHttpSetStatusCallback(handle_, &OnRequestStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            return false;
        }
        callback_set_ = true;
        return true;
    }

private:
    HINTERNET handle_;
    std::unique_ptr<RequestState> state_;
    ModuleReference module_;
    bool callback_set_ = false;
};

// The end of the whole exchange: its four limits added up; none when any of
// them is unlimited.
std::optional<Clock::time_point> ExchangeDeadline(const HttpTimeouts& timeouts) {
    int64_t sum = 0;
    for (const int32_t limit :
         {timeouts.resolve_ms, timeouts.connect_ms, timeouts.send_ms, timeouts.receive_ms}) {
        if (limit <= 0) return std::nullopt;
        sum += limit;
    }
    return Clock::now() + std::chrono::milliseconds(sum);
}

// Waits for the step just started to end. Nothing when it succeeded,
// otherwise the failure: WinHTTP's, or a raised cancellation flag, or the
// exchange's deadline passed (the caller then closes the request).
std::optional<NetworkFailure> AwaitStep(RequestState& state, const std::optional<Clock::time_point>& deadline,
                                        const CancellationFlag& cancellation) {
    for (;;) {
        const DWORD waited = WaitForSingleObject(state.completed, kWaitSliceMs);
        if (waited == WAIT_OBJECT_0) {
            if (state.error != 0) return ClassifyWinHttpError(state.error);
            return std::nullopt;
        }
        if (waited != WAIT_TIMEOUT) return NetworkFailure::Other;
        if (IsCancellationRequested(cancellation)) return NetworkFailure::Cancelled;
        if (deadline && Clock::now() > *deadline) return NetworkFailure::TimedOut;
    }
}

// WinHTTP's limits: 0 is none.
int WinHttpLimit(int32_t limit_ms) {
    return limit_ms > 0 ? static_cast<int>(limit_ms) : 0;
}

// Empty (the request fails unsent) for a key that would break its header
// line.
std::string HeaderBlock(std::string_view api_key, std::string_view body) {
    if (!IsSafeHeaderValue(api_key)) return {};
    std::string block = "Accept: application/json\r\n";
    if (!api_key.empty()) {
        block += "X-RG-API-Key: ";
        block += api_key;
        block += "\r\n";
    }
    if (!body.empty()) block += "Content-Type: application/json\r\n";
    return block;
}

// A host as the loopback test reads it: an IPv6 address in brackets.
std::string HostForLoopbackTest(const std::u16string& host) {
    std::string text = WideToUtf8(host);
    if (text.find(':') == std::string::npos || text.starts_with('[')) return text;
    std::string bracketed;
    bracketed.reserve(text.size() + 2);
    bracketed.push_back('[');
    bracketed.append(text);
    bracketed.push_back(']');
    return bracketed;
}

// The exchange on an open request: send, receive, status, body.
// WinHTTP is handed only what the request's state owns.
std::optional<NetworkFailure> Exchange(OpenRequest& request, const HttpTimeouts& timeouts,
                                       const CancellationFlag& cancellation, HttpResponse& response,
                                       std::string& received) {
    const std::optional<Clock::time_point> deadline = ExchangeDeadline(timeouts);
    RequestState& state = request.state();
    const HINTERNET handle = request.handle();

    const auto body_length = static_cast<DWORD>(state.body.size());
    if (!WinHttpSendRequest(
            handle, AsWide(state.headers), static_cast<DWORD>(state.headers.size()),
            state.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(state.body.data()), body_length,
            body_length, request.context())) {
        return LastWinHttpFailure();
    }
    if (auto failure = AwaitStep(state, deadline, cancellation)) return failure;

    if (!WinHttpReceiveResponse(handle, nullptr)) return LastWinHttpFailure();
    if (auto failure = AwaitStep(state, deadline, cancellation)) return failure;

    DWORD status = 0;
    DWORD status_size = sizeof(status);
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
        status = 0;
    }
    response.status = status;

    for (;;) {
        if (!WinHttpQueryDataAvailable(handle, nullptr)) return LastWinHttpFailure();
        if (auto failure = AwaitStep(state, deadline, cancellation)) return failure;
        if (state.bytes == 0) break;
        const DWORD wanted = std::min(state.bytes, kReadChunkBytes);
        if (!WinHttpReadData(handle, state.buffer.data(), wanted, nullptr)) return LastWinHttpFailure();
        if (auto failure = AwaitStep(state, deadline, cancellation)) return failure;
        const DWORD read = std::min(state.bytes, wanted);
        if (read == 0) break;
        if (read > kMaxHttpResponseBodyBytes - received.size()) return NetworkFailure::ResponseTooLarge;
        received.append(state.buffer.data(), read);
    }
    return std::nullopt;
}

}  // namespace

ParsedServerUrl ParseServerUrl(std::string_view url) {
    if (url.find('\0') != std::string_view::npos) ThrowInvalidAddress();
    const std::u16string wide = Utf8ToWide(url);
    if (wide.empty()) ThrowInvalidAddress();

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(AsWide(wide), static_cast<DWORD>(wide.size()), 0, &parts)) ThrowInvalidAddress();
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        ThrowInvalidAddress();
    if (parts.lpszHostName == nullptr || parts.dwHostNameLength == 0 || parts.nPort == 0)
        ThrowInvalidAddress();

    ParsedServerUrl parsed;
    parsed.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    parsed.port = parts.nPort;
    parsed.host = FromWide(parts.lpszHostName, parts.dwHostNameLength);
    if (parts.lpszUrlPath != nullptr) parsed.path = FromWide(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo != nullptr) parsed.path += FromWide(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (parsed.path.empty()) parsed.path.push_back(u'/');
    return parsed;
}

HttpResponse SendHttpRequest(std::string_view method, std::string_view url, std::string_view api_key,
                             std::string_view body, const HttpTimeouts& timeouts,
                             const CancellationFlag& cancellation) {
    if (IsCancellationRequested(cancellation)) throw MakeNetworkError(NetworkFailure::Cancelled);
    const ParsedServerUrl parsed = ParseServerUrl(url);
    const std::u16string agent = Utf8ToWide(HttpUserAgent());
    const std::u16string method_text = Utf8ToWide(method);
    const std::u16string headers = Utf8ToWide(HeaderBlock(api_key, body));
    if (method_text.empty() || headers.empty() || body.size() > MAXDWORD) {
        throw MakeNetworkError(NetworkFailure::Other);
    }

    // A loopback host goes direct: the API key must not reach a proxy.
    const DWORD access = IsLoopbackHost(HostForLoopbackTest(parsed.host)) ? WINHTTP_ACCESS_TYPE_NO_PROXY
                                                                          : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    // No status callback here: see the top of this file.
    const InternetHandle session(WinHttpOpen(AsWide(agent), access, WINHTTP_NO_PROXY_NAME,
                                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) throw MakeNetworkError(LastWinHttpFailure());
    WinHttpSetTimeouts(session.get(), WinHttpLimit(timeouts.resolve_ms), WinHttpLimit(timeouts.connect_ms),
                       WinHttpLimit(timeouts.send_ms), WinHttpLimit(timeouts.receive_ms));

    const InternetHandle connection(WinHttpConnect(session.get(), AsWide(parsed.host), parsed.port, 0));
    if (!connection) throw MakeNetworkError(LastWinHttpFailure());

    const HINTERNET request_handle = WinHttpOpenRequest(
        connection.get(), AsWide(method_text), AsWide(parsed.path), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, parsed.secure ? WINHTTP_FLAG_SECURE : 0);
    if (request_handle == nullptr) throw MakeNetworkError(LastWinHttpFailure());

    std::optional<NetworkFailure> failure;
    HttpResponse response;
    std::string received;
    {
        // Closed (and waited for) before the connection and the session.
        OpenRequest request(request_handle, std::make_unique<RequestState>(headers, body));
        if (!request.AttachCallback()) {
            failure = NetworkFailure::Other;
        } else {
            DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
            WinHttpSetOption(request_handle, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                             sizeof(no_redirects));
            DWORD header_limit = kMaxResponseHeaderBytes;
            WinHttpSetOption(request_handle, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &header_limit,
                             sizeof(header_limit));
            // The answer's headers, too, must begin within the receive limit
            // (WinHTTP's own default for them is 90 seconds).
            if (timeouts.receive_ms > 0) {
                DWORD header_wait = static_cast<DWORD>(timeouts.receive_ms);
                WinHttpSetOption(request_handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &header_wait,
                                 sizeof(header_wait));
            }
            failure = Exchange(request, timeouts, cancellation, response, received);
        }
        // Closing the request here aborts a step still in progress.
    }
    if (failure) throw MakeNetworkError(*failure);
    response.body = TrimWhitespace(received);
    return response;
}

int OpenWinHttpRequests() {
    return g_open_requests.load(std::memory_order_acquire);
}

}  // namespace RGSync
