#include "service/http_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/loopback_host.h"
#include "support/fake_sync_service.h"
#include "support/loopback_ports.h"
#include "support/self_signed_tls_server.h"

namespace RGSync {
namespace {

using ::testing::ElementsAre;

// Limits no loopback exchange reaches even on a loaded machine under the
// sanitizers (a TLS handshake included); the production limits are tested
// for what they are mapped to, not raced against the machine's load.
constexpr HttpTimeouts kPatient{5000, 5000, 10000, 20000};

// Turns the outcome into text that can be compared directly. A request that succeeds gives "no
// error", which matches no expected sentence, and an exception of another type escapes and fails
// the test.
std::string TransportMessage(std::string_view method, const std::string& url, const HttpTimeouts& timeouts) {
    try {
        SendHttpRequest(method, url, "", "", timeouts);
    } catch (const UserFacingSyncError& error) {
        return error.what();
    }
    return "no error";
}

TEST(ParseServerUrl, SplitsSchemeHostPortAndPathWithQuery) {
    const ParsedServerUrl plain = ParseServerUrl("http://127.0.0.1:51000/api/x?y=1");
    EXPECT_FALSE(plain.secure);
    EXPECT_EQ(plain.host, u"127.0.0.1");
    EXPECT_EQ(plain.port, 51000);
    EXPECT_EQ(plain.path, u"/api/x?y=1");

    const ParsedServerUrl secure = ParseServerUrl("https://sync.example.com");
    EXPECT_TRUE(secure.secure);
    EXPECT_EQ(secure.host, u"sync.example.com");
    // Without a port in the address the scheme decides: 443 for https, 80 for http. A missing path
    // becomes "/".
    EXPECT_EQ(secure.port, 443);
    EXPECT_EQ(secure.path, u"/");

    EXPECT_EQ(ParseServerUrl("http://localhost").port, 80);
    // Nothing is decoded or normalised.
    EXPECT_EQ(ParseServerUrl("http://h:8080/a/../b%2Fc/").path, u"/a/../b%2Fc/");
}

TEST(ParseServerUrl, RejectsWhatCannotBeSplit) {
    // Covers a missing scheme, a foreign scheme, an empty host, ports outside 1 to 65535 and a
    // host that is not valid UTF-8. All of them give the same sentence.
    for (const std::string url : {"", "127.0.0.1:51000", "not a url", "ftp://127.0.0.1/x", "http://",
                                  "http://127.0.0.1:99999/", "http://127.0.0.1:0/", "http://bad\xff/"}) {
        SCOPED_TRACE(url);
        try {
            ParseServerUrl(url);
            // Without this line an address that was wrongly accepted would pass unnoticed, because
            // the only check sits in the handler.
            ADD_FAILURE() << "parsed";
        } catch (const UserFacingSyncError& error) {
            EXPECT_STREQ(error.what(), "The server address is invalid.");
        }
    }
}

TEST(Utf8ToWide, ConvertsValidTextAndRejectsTheRest) {
    EXPECT_EQ(Utf8ToWide("a\xC3\xA9\xE2\x82\xAC"), u"a\u00E9\u20AC");
    // U+1F3B5 lies above U+FFFF and needs two UTF-16 units, D83C and DFB5.
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x8E\xB5"), u"\U0001F3B5");  // a surrogate pair
    EXPECT_EQ(Utf8ToWide(""), u"");
    // One bad byte empties the whole result; the valid "ok" before it is not returned.
    EXPECT_EQ(Utf8ToWide("ok\xFF"), u"");        // not UTF-8
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"");      // overlong
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"");  // an encoded surrogate
    EXPECT_EQ(Utf8ToWide("\xE2\x82"), u"");      // cut off
    EXPECT_EQ(WideToUtf8(u"a\u00E9\U0001F3B5"), "a\xC3\xA9\xF0\x9F\x8E\xB5");
    // Half a surrogate pair is no character, so the way back gives an empty string too.
    EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800')), "");
}

class HttpTransportTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with its own service and
    // with no recorded requests or connections.
    void SetUp() override { service_.Start(); }

    std::string Url(const std::string& path) const { return service_.base_url() + path; }
    // The port is not a fixed one, so the expected Host header has to be put together at run time.
    std::string HostLine() const { return "Host: 127.0.0.1:" + std::to_string(service_.port()); }

    FakeSyncService service_;
};

TEST_F(HttpTransportTest, PostSendsExactlyTheFixedHeadersAndTheBody) {
    // Longer than 1 KiB: libcurl would otherwise ask for "100-continue".
    const std::string body = "{\"text\":\"" + std::string(3000, 'x') + "\"}";
    SendHttpRequest("POST", Url("/api/x?y=1"), "key-1", body, kPatient);

    const std::vector<RecordedRequest> requests = service_.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/x?y=1");
    // ElementsAre compares the whole list in order, so an additional header fails the test just
    // like a missing one. The body has 3011 bytes: 3000 for the text and 11 for the JSON around
    // it.
    EXPECT_THAT(requests[0].header_lines,
                ElementsAre(HostLine(), "User-Agent: Rigbinder-Sync/0.3.21", "Accept: application/json",
                            "X-RG-API-Key: key-1", "Content-Type: application/json",
                            "Content-Length: " + std::to_string(body.size())));
    EXPECT_EQ(requests[0].body, body);
}

// An empty key and an empty body leave out their headers instead of sending them without a value.
// The POST still announces a length of 0, while the GET announces none.
TEST_F(HttpTransportTest, WithoutKeyOrBodyOnlyTheAcceptHeaderIsAdded) {
    SendHttpRequest("GET", Url("/d/"), "", "", kPatient);
    SendHttpRequest("POST", Url("/p/"), "", "", kPatient);

    const std::vector<RecordedRequest> requests = service_.Requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_THAT(requests[0].header_lines,
                ElementsAre(HostLine(), "User-Agent: Rigbinder-Sync/0.3.21", "Accept: application/json"));
    EXPECT_THAT(requests[1].header_lines, ElementsAre(HostLine(), "User-Agent: Rigbinder-Sync/0.3.21",
                                                      "Accept: application/json", "Content-Length: 0"));
    EXPECT_EQ(requests[1].body, "");
}

// A 401 does not throw, so the caller can read the status and the service's explanation. White
// space is removed at both ends, and a body made of nothing else becomes empty.
TEST_F(HttpTransportTest, ReturnsErrorStatusesNormallyWithTheTrimmedBody) {
    service_.Script("/denied/", {401, "\r\n  {\"detail\":\"no\"} \n\n", {}, {}});
    service_.Script("/blank/", {200, " \n\t ", {}, {}});

    const HttpResponse denied = SendHttpRequest("POST", Url("/denied/"), "k", "{}", kPatient);
    EXPECT_EQ(denied.status, 401U);
    EXPECT_EQ(denied.body, "{\"detail\":\"no\"}");

    const HttpResponse blank = SendHttpRequest("POST", Url("/blank/"), "k", "{}", kPatient);
    EXPECT_EQ(blank.status, 200U);
    EXPECT_EQ(blank.body, "");
}

TEST_F(HttpTransportTest, AnInvalidUrlSendsNothing) {
    const std::string port = std::to_string(service_.port());
    for (const std::string& url : {"htp://127.0.0.1:" + port + "/x", "http://127.0.0.1:" + port + "/a b",
                                   "127.0.0.1:" + port + "/x", std::string()}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(TransportMessage("GET", url, kPatient), "The server address is invalid.");
    }
    // Shows that the address is refused before any connection is opened; the malformed addresses
    // carry the port of the running service, so an attempt would have been counted.
    EXPECT_EQ(service_.ConnectionCount(), 0U);
}

// A key holding CR, LF, NUL or a character beyond ASCII (which WinHTTP
// would narrow to a byte) could end its header line early and add lines of
// its own: the request is refused before anything is sent.
TEST_F(HttpTransportTest, AKeyThatWouldBreakItsHeaderLineSendsNothing) {
    using namespace std::string_literals;
    for (const std::string& key :
         {"key-1\r\nX-Injected: yes"s, "key-1\n"s, "\r\n\r\nGET / HTTP/1.1"s, "key\0-1"s, "key\r"s,
          "key\xC4\x8AX-Injected: yes"s}) {
        SCOPED_TRACE(key);
        try {
            SendHttpRequest("POST", Url("/p/"), key, "{}", kPatient);
            ADD_FAILURE() << "sent";
        } catch (const UserFacingSyncError& error) {
            EXPECT_STREQ(error.what(), "Could not complete the network request.");
        }
    }
    EXPECT_EQ(service_.ConnectionCount(), 0U);
    EXPECT_FALSE(IsSafeHeaderValue("a\rb"));
    EXPECT_FALSE(IsSafeHeaderValue("key\x7F"));
    EXPECT_FALSE(IsSafeHeaderValue("cl\xC3\xA9"));
    EXPECT_TRUE(IsSafeHeaderValue("key-1 \t~!"));
}

// The bound socket keeps its port taken for the length of the test, so no other process can start
// listening there and accept the request.
TEST(HttpTransportFailures, NothingListeningCannotConnect) {
    const BoundLoopbackSocket closed;  // bound, not listening: connections are refused
    EXPECT_EQ(TransportMessage("POST", closed.base_url() + "/x/", kPatient),
              "Could not connect to the sync service.");
}

TEST(HttpTransportFailures, AServerThatNeverAnswersTimesOutWithinTheLimits) {
    BoundLoopbackSocket silent;
    silent.Listen();  // connections complete in the backlog; nothing is ever read or written
    const HttpTimeouts short_limits{50, 50, 50, 150};

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(TransportMessage("POST", silent.base_url() + "/x/", short_limits), "The connection timed out.");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The limits add up to 300 ms; this bound only catches a call that hangs.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(HttpTransportFailures, AnUntrustedCertificateFailsTheSecureConnection) {
    const SelfSignedTlsServer server;
    EXPECT_EQ(TransportMessage("GET", server.base_url() + "/x/", kPatient),
              "Could not establish a secure connection.");
    // The handshake fails before any HTTP is sent, so the server never gets to see a request or
    // its headers.
    EXPECT_EQ(server.request_count(), 0);
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // A null value removes the variable for the object's life. The old value is copied first,
    // because setenv may invalidate the pointer getenv returned. Only the pointer to the name is
    // kept, so the name must outlive the object; string literals do.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // The optional tells a variable that was unset from one that was set to an empty string,
        // and each is restored as it was.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after something else had changed
    // it.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(HttpTransportTest, LoopbackHostsBypassTheEnvironmentsProxy) {
    // A proxy that records what reaches it: a request for a loopback host
    // would carry the API key off the machine.
    FakeSyncService proxy;
    proxy.Start();
    const std::string proxy_url = proxy.base_url();
    // The guards can be neither copied nor moved, so the vector holds pointers to them. They
    // restore the environment when the test ends, also when an assertion leaves it early.
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        environment.push_back(std::make_unique<ScopedEnvironment>(name, proxy_url.c_str()));
    }
    // An inherited exception list could already exempt the loopback hosts, and the test would then
    // pass without the transport's own bypass.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        environment.push_back(std::make_unique<ScopedEnvironment>(name, nullptr));
    }
    const std::string port = std::to_string(service_.port());

    // The service listens on 127.0.0.1 only: other loopback addresses are
    // refused, which is fine as long as nothing goes to the proxy.
    for (const std::string host : {"127.0.0.1", "localhost", "LocalHost", "127.0.0.2", "[::1]"}) {
        SCOPED_TRACE(host);
        try {
            SendHttpRequest("GET", "http://" + host + ":" + port + "/direct/", "secret", "", kPatient);
        } catch (const UserFacingSyncError& error) {
            // Being refused is the only failure allowed here. Any other sentence would mean that
            // the request went wrong in some way the test does not expect.
            EXPECT_EQ(std::string(error.what()), "Could not connect to the sync service.");
        }
    }
    EXPECT_EQ(proxy.ConnectionCount(), 0U);
    EXPECT_GE(service_.RequestCount(), 3U);  // 127.0.0.1 and localhost in both spellings

    // Any other host still uses the environment's proxy.
    SendHttpRequest("GET", "http://sync.invalid:" + port + "/proxied/", "", "", kPatient);
    const std::vector<RecordedRequest> proxied = proxy.Requests();
    // Also proves that the proxy variables take effect, without which the zero connections above
    // would mean nothing. Names under .invalid never resolve, so the request can only have
    // succeeded through the proxy, which receives the full URL as its target.
    ASSERT_EQ(proxied.size(), 1U);
    EXPECT_EQ(proxied[0].target, "http://sync.invalid:" + port + "/proxied/");
}

TEST(IsLoopbackHost, NamesEveryLoopbackSpellingAndNothingElse) {
    for (const char* host : {"localhost",
                             "LOCALHOST",
                             "LocalHost",
                             "localhost.",
                             "127.0.0.1",
                             "127.1.2.3",
                             "127.255.255.255",
                             "127.0.0.1.",
                             "127.1",
                             "127.0.1",
                             "0x7f.0.0.1",
                             "0177.0.0.1",
                             "127.0.0.01",
                             "2130706433",
                             "[::1]",
                             "[0:0:0:0:0:0:0:1]",
                             "[::0001]",
                             "[0::1]",
                             "[::ffff:127.0.0.1]",
                             "[::FFFF:7f00:1]",
                             "[::1%25lo]"}) {
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    }
    // Near misses of the list above. Octal 0127 is 87, 08 is no octal number, and 4294967296 is
    // 2^32, one more than an address can hold. Names that only begin or end with "localhost" are
    // other hosts. The IPv6 forms fail by a second "::", a stray colon, a ninth group, a group of
    // five digits or a missing pair of brackets.
    for (const char* host : {"",
                             "localhost.example.com",
                             "mylocalhost",
                             "local",
                             "128.0.0.1",
                             "10.0.0.1",
                             "0127.0.0.1",
                             "127.0.0.1.5",
                             "127.0.0.256",
                             "127.0.0.1x",
                             "127.0.0.08",
                             "0x80.0.0.1",
                             "4294967296",
                             "127..1",
                             "[::]",
                             "[::2]",
                             "[1::1]",
                             "[::1::]",
                             "[:::1]",
                             "[::1:]",
                             "[fe80::1]",
                             "[::ffff:128.0.0.1]",
                             "[0:0:0:0:0:0:0:0:1]",
                             "::1",
                             "[::10001]",
                             "[::ffff:127.1]"}) {
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
    }
}

// Checks the sentences directly, as two of the failures, an unresolved name and the general one,
// are not provoked by the requests in the other tests.
TEST(MakeNetworkError, EveryFailureHasItsSentence) {
    const std::pair<NetworkFailure, const char*> cases[] = {
        {NetworkFailure::TimedOut, "The connection timed out."},
        {NetworkFailure::NameNotResolved, "The server could not be found."},
        {NetworkFailure::Cancelled, "The request was canceled."},
        {NetworkFailure::CannotConnect, "Could not connect to the sync service."},
        {NetworkFailure::SecureFailure, "Could not establish a secure connection."},
        {NetworkFailure::ResponseTooLarge, "The sync service sent an answer that is too large."},
        {NetworkFailure::Other, "Could not complete the network request."},
    };
    for (const auto& [failure, message] : cases) {
        EXPECT_STREQ(MakeNetworkError(failure).what(), message);
    }
}

TEST_F(HttpTransportTest, AnAnswerLargerThanTheLimitIsRefused) {
    // Exactly at the limit is still accepted.
    service_.Script("/full/", {200, std::string(kMaxHttpResponseBodyBytes, 'x'), {}, {}});
    // The body is all "x", so trimming removes nothing and the full size must come back.
    EXPECT_EQ(SendHttpRequest("GET", Url("/full/"), "", "", kPatient).body.size(), kMaxHttpResponseBodyBytes);

    // One byte more, announced by its length.
    service_.Script("/over/", {200, std::string(kMaxHttpResponseBodyBytes + 1, 'x'), {}, {}});
    EXPECT_EQ(TransportMessage("GET", Url("/over/"), kPatient),
              "The sync service sent an answer that is too large.");

    // A body without announced length and without end is cut off at the limit.
    service_.ScriptStream("/endless/", {}, StreamedBody{std::string(64 << 10, ' '), 0, {}});
    // The pieces are nothing but spaces, which trimming would reduce to an empty body. The limit
    // therefore has to count the bytes as they arrive, and the call could not return if it waited
    // for the end.
    EXPECT_EQ(TransportMessage("GET", Url("/endless/"), kPatient),
              "The sync service sent an answer that is too large.");
}

// The flag is raised before the call, so the request must end without opening a connection, even
// though the service is running and would answer.
TEST_F(HttpTransportTest, ARaisedFlagSendsNothing) {
    const CancellationFlag flag = MakeCancellationFlag();
    RequestCancellation(flag);
    try {
        SendHttpRequest("POST", Url("/x/"), "k", "{}", kShowApiTimeouts, flag);
        ADD_FAILURE() << "sent";
    } catch (const UserFacingSyncError& error) {
        EXPECT_STREQ(error.what(), "The request was canceled.");
    }
    EXPECT_EQ(service_.ConnectionCount(), 0U);
}

TEST_F(HttpTransportTest, AFlagRaisedWhileTheRequestRunsEndsIt) {
    for (const bool dripping : {false, true}) {
        const CancellationFlag flag = MakeCancellationFlag();
        ScriptedResponse head;
        // The service raises the flag once it has received the request, so the cancellation falls
        // into the wait for the answer without any timing guess. The lambda holds its own copy of
        // the flag.
        head.on_request = [flag](const RecordedRequest&) { RequestCancellation(flag); };
        // The two rounds cover both states of a waiting request. In the silent one nothing arrives
        // that could wake it, and in the dripping one the steady data keeps the receive limit from
        // ending it, so only the flag can.
        if (dripping) {
            // A piece every 50 ms, without end.
            service_.ScriptStream("/slow/", head, StreamedBody{"  ", 0, std::chrono::milliseconds(50)});
        } else {
            head.delay = std::chrono::seconds(20);  // the answer would come after 20 s
            service_.Script("/slow/", head);
        }

        const auto started = std::chrono::steady_clock::now();
        try {
            SendHttpRequest("POST", Url("/slow/"), "k", "{}", kShowApiTimeouts, flag);
            ADD_FAILURE() << "answered";
        } catch (const UserFacingSyncError& error) {
            EXPECT_STREQ(error.what(), "The request was canceled.");
        }
        // Well before the 10 s receive limit; only a request that ignored the
        // flag would come near it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

// One exchange with its limits and its expected end. The outcome is a single string, so that a
// body and a failure sentence can be compared in the same way.
struct ReceiveLimitCase {
    const char* name;
    HttpTimeouts timeouts;
    std::chrono::milliseconds delay;   // before the status and headers
    std::optional<StreamedBody> body;  // streamed; {"ok":true} at once without
    std::string expected;              // the body, or the failure's sentence
};

// The receive limit runs anew for every piece. The dripping answer takes about 12 times 200 ms, or
// 2.4 s, which is more than its 1.5 s limit, but no gap comes near that limit, so all 24
// characters arrive. The stalled answer leaves 3 s between two pieces with a limit of 300 ms and
// fails, although its first piece came at once.
TEST_F(HttpTransportTest, TheReceiveLimitBoundsTheWaitForEachPieceOfTheAnswer) {
    using std::chrono::milliseconds;
    // Every exchange below stays well within the four limits added up, so
    // only the receive limit can end it.
    const ReceiveLimitCase cases[] = {
        {"an answer that begins too late",
         {2000, 2000, 2000, 300},
         milliseconds(3000),
         std::nullopt,
         "The connection timed out."},
        {"an answer that stalls after its first piece",
         {2000, 2000, 2000, 300},
         milliseconds(0),
         StreamedBody{"{}", 2, milliseconds(3000)},
         "The connection timed out."},
        {"an answer that begins in time",
         {2000, 2000, 2000, 1500},
         milliseconds(200),
         std::nullopt,
         "{\"ok\":true}"},
        // Longer in all than the receive limit, but never quiet for as long.
        {"an answer that drips",
         {2000, 2000, 2000, 1500},
         milliseconds(0),
         StreamedBody{"ab", 12, milliseconds(200)},
         "abababababababababababab"},
    };
    for (const ReceiveLimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The delay applies before the status line and headers; pauses between streamed pieces
        // come from the body's own setting.
        ScriptedResponse head{200, "{\"ok\":true}", c.delay, {}};
        if (c.body) {
            service_.ScriptStream("/answer/", head, *c.body);
        } else {
            service_.Script("/answer/", head);
        }
        std::string outcome;
        // A thrown sentence and a returned body end up in the same variable, so a case that fails
        // unexpectedly shows its reason in the comparison.
        try {
            outcome = SendHttpRequest("POST", Url("/answer/"), "k", "{}", c.timeouts).body;
        } catch (const UserFacingSyncError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

TEST_F(HttpTransportTest, TheSendLimitEndsOnceTheRequestIsSent) {
    // The answer comes long after the send limit, within the receive limit:
    // the wait for it must count against the receive limit only, whether the
    // body goes out with the headers or after them.
    service_.Script("/held/", {200, "{}", std::chrono::milliseconds(1000), {}});
    // The answer is held for 1000 ms, more than three times the send limit of 300 ms and a quarter
    // of the receive limit of 4000 ms. If the send limit kept running during the wait, each
    // request here would time out.
    const HttpTimeouts limits{2000, 2000, 300, 4000};
    // 2 bytes fit in with the headers, while 200 KiB are large enough to be sent separately after
    // them.
    for (const size_t body_size : {size_t{2}, size_t{200} << 10}) {
        SCOPED_TRACE(body_size);
        EXPECT_EQ(SendHttpRequest("POST", Url("/held/"), "k", std::string(body_size, 'x'), limits).status,
                  200U);
    }
    // A request without a body has nothing to send after its headers, and its send limit must end
    // there as well.
    EXPECT_EQ(SendHttpRequest("GET", Url("/held/"), "k", "", limits).status, 200U);
}

TEST(HttpTransportFailures, ARequestThatCannotBeSentInTimeTimesOut) {
    BoundLoopbackSocket silent;
    silent.Listen();  // never reads: the body fills the socket buffers and stalls
    // 32 MiB, meant to be more than the socket buffers of both ends take while nobody reads.
    const std::string body(32u << 20, 'x');
    // The receive limit is deliberately long. If the stalled upload were counted against it, the
    // call would last about 20 s and break the 12 s bound below.
    const HttpTimeouts limits{2000, 2000, 300, 20000};

    const auto started = std::chrono::steady_clock::now();
    try {
        SendHttpRequest("POST", silent.base_url() + "/x/", "", body, limits);
        ADD_FAILURE() << "sent";
    } catch (const UserFacingSyncError& error) {
        EXPECT_STREQ(error.what(), "The connection timed out.");
    }
    // The send limit is 300 ms; the limits added up, 24.3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
}

}  // namespace
}  // namespace RGSync
