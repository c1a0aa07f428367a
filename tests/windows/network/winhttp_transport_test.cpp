// The WinHTTP transport over real HTTP, against the Linux services of
// tests/windows/native_peer: what goes out byte for byte, what comes back,
// the limits, cancellation, and every failure's sentence.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "native_peer.h"
#include "service/http_transport.h"
#include "service/local_discovery.h"
#include "silent_listener.h"

namespace RGSync {
namespace {

using WindowsTest::NativePeerTest;
using Clock = std::chrono::steady_clock;

// Limits no loopback exchange reaches, however loaded the machine.
constexpr HttpTimeouts kPatient{5000, 5000, 10000, 20000};

std::string FailureOf(const std::string& url, const HttpTimeouts& timeouts,
                      const CancellationFlag& flag = {}) {
    try {
        SendHttpRequest("GET", url, "", "", timeouts, flag);
    } catch (const UserFacingSyncError& error) {
        return error.what();
    }
    return "no error";
}

nlohmann::json Echo(const HttpResponse& response) {
    return nlohmann::json::parse(response.body);
}

TEST(WinHttpParseServerUrl, SplitsWhatWinHttpCracksAndRejectsTheRest) {
    const ParsedServerUrl plain = ParseServerUrl("http://127.0.0.1:51000/api/x?y=1");
    EXPECT_FALSE(plain.secure);
    EXPECT_EQ(plain.host, u"127.0.0.1");
    EXPECT_EQ(plain.port, 51000);
    EXPECT_EQ(plain.path, u"/api/x?y=1");

    const ParsedServerUrl secure = ParseServerUrl("https://sync.example.com");
    EXPECT_TRUE(secure.secure);
    EXPECT_EQ(secure.port, 443);
    EXPECT_EQ(secure.path, u"/");
    EXPECT_EQ(ParseServerUrl("http://localhost").port, 80);
    EXPECT_EQ(ParseServerUrl("http://h:8080/a/../b%2Fc/").path, u"/a/../b%2Fc/");

    for (const std::string url : {"", "127.0.0.1:51000", "not a url", "ftp://127.0.0.1/x", "http://",
                                  "http://127.0.0.1:99999/", "http://bad\xff/"}) {
        SCOPED_TRACE(url);
        try {
            ParseServerUrl(url);
            ADD_FAILURE() << "accepted";
        } catch (const UserFacingSyncError& error) {
            EXPECT_STREQ(error.what(), "The server address is invalid.");
        }
    }
}

TEST_F(NativePeerTest, APostCarriesExactlyTheFixedHeaderLinesInOrderAndTheBody) {
    const HttpResponse response =
        SendHttpRequest("POST", peer_.Url("/echo?x=1"), "key-123", "{\"a\":1}", kPatient);
    ASSERT_EQ(response.status, 200U);
    const nlohmann::json echo = Echo(response);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["target"], "/echo?x=1");
    EXPECT_EQ(echo["body"], "{\"a\":1}");
    std::vector<std::string> ours;
    bool agent = false;
    for (const std::string line : echo["header_lines"]) {
        if (line.starts_with("Accept:") || line.starts_with("X-RG-API-Key:") ||
            line.starts_with("Content-Type:")) {
            ours.push_back(line);
        }
        agent = agent || line == "User-Agent: Rigbinder-Sync/0.3.21";
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"Accept: application/json", "X-RG-API-Key: key-123",
                                              "Content-Type: application/json"}));
    EXPECT_TRUE(agent) << echo["header_lines"].dump();
}

TEST_F(NativePeerTest, AGetWithoutKeyOrBodySendsOnlyTheAcceptHeaderAndNoBody) {
    const HttpResponse response = SendHttpRequest("GET", peer_.Url("/echo"), "", "", kPatient);
    ASSERT_EQ(response.status, 200U);
    const nlohmann::json echo = Echo(response);
    EXPECT_EQ(echo["method"], "GET");
    EXPECT_EQ(echo["body"], "");
    for (const std::string line : echo["header_lines"]) {
        EXPECT_FALSE(line.starts_with("X-RG-API-Key") || line.starts_with("Content-Type")) << line;
    }
}

TEST_F(NativePeerTest, AnErrorStatusComesBackNormallyWithTheTrimmedBody) {
    const HttpResponse response = SendHttpRequest("GET", peer_.Url("/status401"), "", "", kPatient);
    EXPECT_EQ(response.status, 401U);
    EXPECT_EQ(response.body, "{\"error\":\"unauthorized\"}");
}

// A key holding CR, LF or NUL would end its header line early and add lines
// of its own: the request is refused before any connection is tried (to a
// port that refuses connections, a sent request would fail to connect).
TEST_F(NativePeerTest, AKeyThatWouldBreakItsHeaderLineSendsNothing) {
    using namespace std::string_literals;
    const std::string closed = "http://127.0.0.1:" + std::to_string(peer_.closed_port) + "/";
    for (const std::string& key :
         {"key-1\r\nX-Injected: yes"s, "key-1\n"s, "key\0-1"s, "key\r"s, "key\xC4\x8AX-Injected: yes"s}) {
        SCOPED_TRACE(key);
        try {
            SendHttpRequest("POST", closed, key, "{}", kPatient);
            ADD_FAILURE() << "sent";
        } catch (const UserFacingSyncError& error) {
            EXPECT_STREQ(error.what(), "Could not complete the network request.");
        }
    }
}

TEST_F(NativePeerTest, EachFailureEndsInItsSentence) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(peer_.closed_port) + "/";
    const std::string tls = "https://127.0.0.1:" + std::to_string(peer_.tls_port) + "/";
    struct Case {
        std::string url;
        HttpTimeouts timeouts;
        const char* message;
        size_t body_bytes = 0;  // a POST of that many bytes, or a GET
        int64_t within_ms = 0;  // the limit under test, not their sum, ended it (0: not checked)
    };
    const char* const timed_out = "The connection timed out.";
    std::vector<Case> cases = {
        {closed, kPatient, "Could not connect to the sync service."},
        {tls, kPatient, "Could not establish a secure connection."},
        // The receive limit bounds the wait for the answer...
        {peer_.Url("/stall"), {1000, 1500, 5000, 300}, timed_out},
        // ...and for each of its pieces, which here come 300 ms apart.
        {peer_.Url("/drip"), {1000, 1500, 5000, 100}, timed_out},
        {peer_.Url("/endless"), kPatient, "The sync service sent an answer that is too large."},
    };
    // The connect limit: a listener whose backlog is full never completes a
    // connection (loopback has no black-holed address).
    const WindowsTest::FullBacklogListener full_backlog;
    cases.push_back({"http://127.0.0.1:" + std::to_string(full_backlog.port()) + "/",
                     {5000, 300, 5000, 5000},
                     timed_out,
                     0,
                     3000});
    // The send limit: a service that takes the connection and never reads
    // stops a body far larger than the connection's buffers.
    const WindowsTest::SilentListener never_reads;
    cases.push_back({"http://127.0.0.1:" + std::to_string(never_reads.port()) + "/",
                     {5000, 5000, 300, 5000},
                     timed_out,
                     size_t{64} << 20,
                     4000});
    // The resolve limit: a name whose lookup the name server never answers
    // (tests/windows/stalled_resolver.sh), where there is one.
    if (const char* resolver = std::getenv("RGSYNC_STALLED_RESOLVER");
        resolver != nullptr && *resolver == '1') {
        cases.push_back({"http://stalled-name.test/", {300, 5000, 5000, 5000}, timed_out, 0, 3000});
    } else {
        std::cout << "NOTE the resolve limit is not tried: no stalled name server here" << std::endl;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string body(c.body_bytes, 'x');
        const Clock::time_point start = Clock::now();
        std::string message = "no error";
        try {
            SendHttpRequest(body.empty() ? "GET" : "POST", c.url, "", body, c.timeouts);
        } catch (const UserFacingSyncError& error) {
            message = error.what();
        }
        const int64_t took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_EQ(message, c.message);
        if (c.within_ms > 0) {
            EXPECT_LT(took, c.within_ms);
            std::cout << "FIGURE limit_ended_after_ms=" << took << " (" << c.url << ")" << std::endl;
        }
    }
    // Pieces that come within the receive limit make a whole answer.
    EXPECT_EQ(SendHttpRequest("GET", peer_.Url("/drip"), "", "", {1000, 1500, 5000, 3000}).body,
              "piece;piece;piece;");
}

TEST_F(NativePeerTest, AFlagRaisedWhileTheRequestWaitsEndsItAsCanceled) {
    const CancellationFlag flag = MakeCancellationFlag();
    EXPECT_EQ(FailureOf(peer_.Url("/echo"), kPatient,
                        [] {
                            CancellationFlag raised = MakeCancellationFlag();
                            RequestCancellation(raised);
                            return raised;
                        }()),
              "The request was canceled.");

    auto stalled_requests = [&] {
        const HttpResponse count = SendHttpRequest("GET", peer_.Url("/stall-count"), "", "", kPatient);
        return nlohmann::json::parse(count.body)["stalled"].get<int>();
    };
    const int stalled_before = stalled_requests();
    Clock::time_point raised_at;
    std::thread stopper([&] {
        // Raised once the request is surely waiting for the stalled answer.
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
        while (stalled_requests() == stalled_before && Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        raised_at = Clock::now();
        RequestCancellation(flag);
    });
    // A receive limit short enough that, where closing the request does not
    // abort the wait at once (Wine), the limit ends it soon; the sentence is
    // still the cancellation's.
    const std::string message = FailureOf(peer_.Url("/stall"), {1000, 1500, 5000, 3000}, flag);
    const auto ended_after = Clock::now() - raised_at;
    stopper.join();
    EXPECT_EQ(message, "The request was canceled.");
    std::cout << "FIGURE cancellation_to_return_ms="
              << std::chrono::duration_cast<std::chrono::milliseconds>(ended_after).count() << std::endl;
}

TEST_F(NativePeerTest, TheTcpTestTellsListeningFromRefusingPorts) {
    EXPECT_TRUE(IsLoopbackPortOpen(peer_.http_port, 1000));
    EXPECT_FALSE(IsLoopbackPortOpen(peer_.closed_port, 1000));
    EXPECT_FALSE(IsLoopbackPortOpen(0, 1000));
    EXPECT_FALSE(IsLoopbackPortOpen(65536, 1000));
}

TEST_F(NativePeerTest, AScanFromARefusingConfiguredPortFindsTheServiceOnTheLastPortOfTheRange) {
    ASSERT_NE(peer_.range_port, 0) << "the peer runs outside a private network";
    const std::string configured = "http://127.0.0.1:" + std::to_string(peer_.closed_port);
    const Clock::time_point start = Clock::now();
    const DiscoveryOutcome outcome = DiscoverLocalService(configured, {});
    const auto took = Clock::now() - start;
    EXPECT_EQ(outcome.status, DiscoveryStatus::Found);
    EXPECT_EQ(outcome.base_url, "http://127.0.0.1:51511");
    std::cout << "FIGURE discovery_scan_513_candidates_ms="
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << std::endl;
}

TEST_F(NativePeerTest, ShowApiRoundTrips) {
    // The fake service's default answer to a handshake, as the client asks.
    const std::string url = peer_.Url("/api/integrations/vectorworks/v2/shows/show-1/sessions/handshake/");
    constexpr int kRounds = 20;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        const HttpResponse response = SendHttpRequest("POST", url, "key", "{\"a\":1}", kShowApiTimeouts);
        ASSERT_EQ(response.status, 200U);
        EXPECT_NE(response.body.find("fake-session"), std::string::npos);
    }
    const auto took = Clock::now() - start;
    std::cout << "FIGURE show_api_round_trip_us="
              << std::chrono::duration_cast<std::chrono::microseconds>(took).count() / kRounds << std::endl;
}

}  // namespace
}  // namespace RGSync
