#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "service/cancellation_flag.h"
#include "service/sync_errors.h"

namespace RGSync {

// One synchronous HTTP exchange per call. Every call opens and closes its own
// connection; nothing survives from one call to the next. The platform's HTTP
// client sits behind this header: libcurl on Linux and macOS
// (platform/curl/), WinHTTP on Windows.

struct HttpResponse {
    uint32_t status = 0;  // 0 when no status could be read
    std::string body;     // the bytes received, without leading and trailing white space
};

struct ParsedServerUrl {
    bool secure = false;  // https
    uint16_t port = 0;    // the scheme's default when the URL names none
    std::u16string host;
    std::u16string path;  // path followed by the query; "/" when both are empty
};

// Per-phase limits in milliseconds; 0 or below means no limit for that
// phase. Name resolution and connection (the TLS handshake included)
// together must finish within resolve_ms + connect_ms; the request must be
// sent within send_ms of the connection; the answer must begin within
// receive_ms of the request being sent, and no two of its pieces may be more
// than receive_ms apart. The whole exchange may last no longer than the four
// limits added up.
struct HttpTimeouts {
    int32_t resolve_ms = 0;
    int32_t connect_ms = 0;
    int32_t send_ms = 0;
    int32_t receive_ms = 0;
};

inline constexpr HttpTimeouts kShowApiTimeouts{1000, 1500, 5000, 10000};
inline constexpr HttpTimeouts kDiscoveryTimeouts{25, 25, 50, 75};

// The largest answer body a request accepts, in bytes. The service's largest
// legitimate answers (a handshake with its field mapping, a pull of eight
// instructions) take tens of kilobytes; past this limit the transfer is
// stopped and the request fails with NetworkFailure::ResponseTooLarge, so
// that a faulty or hostile peer cannot make the plug-in hold without bound.
inline constexpr size_t kMaxHttpResponseBodyBytes = size_t{16} << 20;  // 16 MiB

// "Rigbinder-Sync/" followed by the plug-in version.
std::string HttpUserAgent();

// Sends the request and returns the status and trimmed body; an HTTP error
// status is returned like any other. Sends "Accept: application/json", then
// "X-RG-API-Key" only with a key, then "Content-Type: application/json" only
// with a body. Requests to a loopback host (IsLoopbackHost) never use a
// proxy; other hosts use the system's proxy settings. Redirects are not
// followed and certificates are always checked.
// Throws UserFacingSyncError with a transport message on any failure. A
// cancellation flag raised before the call sends nothing; raised while the
// exchange runs, it ends the exchange within about 100 ms. Both fail with
// "The request was canceled.".
HttpResponse SendHttpRequest(std::string_view method, std::string_view url, std::string_view api_key,
                             std::string_view body, const HttpTimeouts& timeouts,
                             const CancellationFlag& cancellation = {});

// What sends one HTTP exchange with SendHttpRequest's contract: the same
// arguments, the same answer, the same failures. The service client and
// discovery reach the network only through one of these, so that a program
// can put a transport of its own (an in-memory service, say) in place of the
// platform's.
using HttpTransport = std::function<HttpResponse(
    std::string_view method, std::string_view url, std::string_view api_key, std::string_view body,
    const HttpTimeouts& timeouts, const CancellationFlag& cancellation)>;

// Whether a text may stand as a request header's value: visible ASCII,
// blanks and tabs only. CR, LF or NUL would end the header line early or add
// lines of its own; WinHTTP takes headers as UTF-16 and sends each unit as a
// byte, so a character beyond ASCII (U+010A) could reach the wire as one.
// Both platforms' SendHttpRequest refuse a request whose API key is not such
// a value, before anything is sent ("Could not complete the network
// request.").
bool IsSafeHeaderValue(std::string_view value);

// The platform's transport: SendHttpRequest.
HttpTransport PlatformHttpTransport();

// Splits an http or https URL; no decoding, no normalisation. Throws
// UserFacingSyncError "The server address is invalid." when it cannot.
ParsedServerUrl ParseServerUrl(std::string_view url);

// UTF-8 to UTF-16. Empty for an empty input and for input that is not valid
// UTF-8.
std::u16string Utf8ToWide(std::string_view text);

// UTF-16 to UTF-8. Empty for input that is not valid UTF-16.
std::string WideToUtf8(std::u16string_view text);

// The transport failures a user can tell apart; each platform maps its own
// error codes onto them.
enum class NetworkFailure {
    TimedOut,
    NameNotResolved,
    Cancelled,
    CannotConnect,     // refused, reset or aborted
    SecureFailure,     // TLS handshake or certificate check
    ResponseTooLarge,  // the answer exceeded kMaxHttpResponseBodyBytes
    Other,
};

// The error thrown for a transport failure, carrying its user sentence.
UserFacingSyncError MakeNetworkError(NetworkFailure failure);

inline constexpr std::string_view kInvalidServerAddressMessage = "The server address is invalid.";
inline constexpr std::string_view kRequestCanceledMessage = "The request was canceled.";
inline constexpr std::string_view kResponseTooLargeMessage =
    "The sync service sent an answer that is too large.";

}  // namespace RGSync
