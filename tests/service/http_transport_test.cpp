#include "service/http_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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
    EXPECT_EQ(secure.port, 443);
    EXPECT_EQ(secure.path, u"/");

    EXPECT_EQ(ParseServerUrl("http://localhost").port, 80);
    // Nothing is decoded or normalised.
    EXPECT_EQ(ParseServerUrl("http://h:8080/a/../b%2Fc/").path, u"/a/../b%2Fc/");
}

TEST(ParseServerUrl, RejectsWhatCannotBeSplit) {
    for (const std::string url : {"", "127.0.0.1:51000", "not a url", "ftp://127.0.0.1/x", "http://",
                                  "http://127.0.0.1:99999/", "http://127.0.0.1:0/", "http://bad\xff/"}) {
        SCOPED_TRACE(url);
        try {
            ParseServerUrl(url);
            ADD_FAILURE() << "parsed";
        } catch (const UserFacingSyncError& error) {
            EXPECT_STREQ(error.what(), "The server address is invalid.");
        }
    }
}

TEST(Utf8ToWide, ConvertsValidTextAndRejectsTheRest) {
    EXPECT_EQ(Utf8ToWide("a\xC3\xA9\xE2\x82\xAC"), u"a\u00E9\u20AC");
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x8E\xB5"), u"\U0001F3B5");  // a surrogate pair
    EXPECT_EQ(Utf8ToWide(""), u"");
    EXPECT_EQ(Utf8ToWide("ok\xFF"), u"");        // not UTF-8
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"");      // overlong
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"");  // an encoded surrogate
    EXPECT_EQ(Utf8ToWide("\xE2\x82"), u"");      // cut off
    EXPECT_EQ(WideToUtf8(u"a\u00E9\U0001F3B5"), "a\xC3\xA9\xF0\x9F\x8E\xB5");
    EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800')), "");
}

class HttpTransportTest : public ::testing::Test {
protected:
    void SetUp() override { service_.Start(); }

    std::string Url(const std::string& path) const { return service_.base_url() + path; }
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
    EXPECT_THAT(requests[0].header_lines,
                ElementsAre(HostLine(), "User-Agent: Rigbinder-Sync/0.3.21", "Accept: application/json",
                            "X-RG-API-Key: key-1", "Content-Type: application/json",
                            "Content-Length: " + std::to_string(body.size())));
    EXPECT_EQ(requests[0].body, body);
}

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
    EXPECT_EQ(service_.ConnectionCount(), 0U);
}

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
    EXPECT_EQ(server.request_count(), 0);
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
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
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(HttpTransportTest, OnlyTheLoopbackAddressBypassesTheEnvironmentsProxy) {
    const BoundLoopbackSocket dead_proxy;  // refuses every connection
    const std::string proxy = dead_proxy.base_url();
    const ScopedEnvironment http_proxy("http_proxy", proxy.c_str());
    const ScopedEnvironment all_proxy("ALL_PROXY", proxy.c_str());
    const ScopedEnvironment no_proxy("no_proxy", nullptr);
    const ScopedEnvironment no_proxy_upper("NO_PROXY", nullptr);

    EXPECT_EQ(SendHttpRequest("GET", Url("/direct/"), "", "", kPatient).status, 404U);
    const std::string via_localhost = "http://localhost:" + std::to_string(service_.port()) + "/proxied/";
    EXPECT_EQ(TransportMessage("GET", via_localhost, kPatient),
              "Could not connect to the sync service.");

    const std::vector<RecordedRequest> requests = service_.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].path, "/direct/");
}

}  // namespace
}  // namespace RGSync
