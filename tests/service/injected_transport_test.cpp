// The service client and discovery reach the network only through the
// transport they are given: an in-memory one sees every request and its
// answers and failures are handled as the platform's would be.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/local_discovery.h"
#include "service/sync_service_client.h"

namespace RGSync {
namespace {

// These tests put a recorder in the place of the network and check both what the code under test
// sends and how it takes what comes back. A test sets the status, answer or failure on the
// recorder, hands its function to the client or to discovery, makes the call and then reads the
// requests back from `seen`. Function and test share the one recorder, so a change made between
// two calls shapes the next reply.
struct SeenRequest {
    std::string method;
    std::string url;
    std::string api_key;
    std::string body;
    HttpTimeouts timeouts;
};

class RecordingTransport {
public:
    // The returned function holds a pointer to this recorder, so the recorder must stay in place
    // and outlive whatever calls the function.
    HttpTransport Transport() {
        return [this](std::string_view method, std::string_view url, std::string_view api_key,
                      std::string_view body, const HttpTimeouts& timeouts, const CancellationFlag&) {
            // The views are copied into strings because they need not outlive the call. Recording
            // comes before the throw, so a request that fails is listed too.
            seen.push_back(
                {std::string(method), std::string(url), std::string(api_key), std::string(body), timeouts});
            if (fail_with) throw MakeNetworkError(*fail_with);
            return HttpResponse{status, answer};
        };
    }

    std::vector<SeenRequest> seen;
    uint32_t status = 200;
    std::string answer;
    std::optional<NetworkFailure> fail_with;
};

DocumentSyncConfig Config(const std::string& base_url) {
    DocumentSyncConfig config;
    config.base_url = base_url;
    config.show_id = "show 1";
    config.api_key = "key-1";
    return config;
}

TEST(InjectedTransportTest, EveryShowApiRequestGoesThroughTheTransport) {
    RecordingTransport transport;
    ServiceTimeouts timeouts;
    // Four different values, so that one taken from another field cannot pass for receive_ms,
    // which must be 4.
    timeouts.show_api = HttpTimeouts{1, 2, 3, 4};
    const SyncServiceClient client(transport.Transport(), timeouts);

    transport.answer = R"({"session_id":"s-9","requires_full_observation":true})";
    DocumentSyncConfig config = Config("http://service.test:8080");
    const HandshakeResult handshake = client.Handshake(config, {});
    EXPECT_EQ(handshake.session_id, "s-9");
    EXPECT_TRUE(handshake.requires_full_observation);

    transport.status = 503;
    EXPECT_THROW(client.CommitCandidates(config, "s-9", "run-1", "timer"), ServiceStatusError);

    // Exactly two also means that the 503 did not lead to a second try. ASSERT ends the test here,
    // before the indexing below could run past the end.
    ASSERT_EQ(transport.seen.size(), 2U);
    const SeenRequest& first = transport.seen[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.url,
              "http://service.test:8080/api/integrations/vectorworks/v2/shows/show%201/sessions/handshake/");
    EXPECT_EQ(first.api_key, "key-1");
    EXPECT_NE(first.body.find("\"document_id\""), std::string::npos);
    EXPECT_EQ(first.timeouts.receive_ms, 4);
    // The expected ending has 18 characters, the number cut from the end of the URL.
    EXPECT_EQ(transport.seen[1].url.substr(transport.seen[1].url.size() - 18), "candidates/commit/");
}

TEST(InjectedTransportTest, TransportFailuresReachTheCallerWithTheirSentence) {
    RecordingTransport transport;
    transport.fail_with = NetworkFailure::TimedOut;
    const SyncServiceClient client(transport.Transport(), ServiceTimeouts{});
    const DocumentSyncConfig config = Config("http://service.test:8080");
    try {
        client.PullApplyInstructions(config, "s-1", "run-1", "timer");
        FAIL() << "no error";
    } catch (const UserFacingSyncError& error) {
        // The sentence must arrive as the transport threw it, not reworded on the way up.
        EXPECT_EQ(std::string(error.what()), MakeNetworkError(NetworkFailure::TimedOut).what());
    }
}

TEST(InjectedTransportTest, DiscoveryAsksTheConfiguredPortThroughTheTransport) {
    RecordingTransport transport;
    // The configured port is asked without a TCP test, so no socket is used.
    transport.answer =
        R"({"service":"rigbinder-vectorworks-discovery","discovery_version":1,"sync_protocol_version":2,"port":40999})";
    const DiscoveryOutcome outcome =
        DiscoverLocalService("http://127.0.0.1:40999", {}, kDiscoveryTimeouts, {1, 0}, transport.Transport());
    EXPECT_EQ(outcome.status, DiscoveryStatus::Found);
    EXPECT_EQ(outcome.base_url, "http://127.0.0.1:40999");
    // Found after a single request, so no other port was asked through the transport.
    ASSERT_EQ(transport.seen.size(), 1U);
    EXPECT_EQ(transport.seen[0].method, "GET");
    EXPECT_EQ(transport.seen[0].url, "http://127.0.0.1:40999/api/local-runtime/vectorworks-discovery/");
}

}  // namespace
}  // namespace RGSync
