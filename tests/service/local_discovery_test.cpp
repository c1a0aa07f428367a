/*
 * Checks how the desktop service is found on the local machine. A configured base URL is reduced
 * to a loopback port, that port and then a range become an ordered list of candidates, and the
 * scan asks the reachable ones in turn until one identifies itself correctly. The scan tests place
 * a fake service at an offset in a small range of held ports and count its requests and
 * connections, which tells a mere reachability test from a real request. A raised cancellation
 * flag must end the scan with a status of its own.
 */
#include "service/local_discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "service/sync_service_client.h"
#include "support/fake_sync_service.h"
#include "support/loopback_ports.h"

namespace RGSync {
namespace {

// Discovery answers well within these even on a loaded machine; the
// production limits (tens of milliseconds) are for the product, not for a
// shared test machine.
constexpr HttpTimeouts kPatientDiscovery{1000, 1000, 2000, 5000};

TEST(LoopbackPortFromBaseUrl, AcceptsOnlyThePlainLoopbackForm) {
    // Blanks and slashes at the ends are dropped, but scheme and host must match exactly, letter
    // case included, and the port must be plain digits from 1024 to 65535. The twenty nines exceed
    // 64 bits, so the digits must not overflow into a valid port.
    const struct {
        const char* base_url;
        std::optional<int32_t> port;
    } cases[] = {
        {"http://127.0.0.1:51007", 51007},
        {"http://127.0.0.1:51007/", 51007},
        {" \thttp://127.0.0.1:51007//\n", 51007},
        {"http://127.0.0.1:1024", 1024},
        {"http://127.0.0.1:65535", 65535},
        {"http://127.0.0.1:1023", std::nullopt},
        {"http://127.0.0.1:65536", std::nullopt},
        {"http://127.0.0.1:99999999999999999999", std::nullopt},
        {"http://127.0.0.1:", std::nullopt},
        {"http://127.0.0.1:+51000", std::nullopt},
        {"http://127.0.0.1:51 000", std::nullopt},
        {"http://127.0.0.1:51000/api", std::nullopt},
        {"http://localhost:51000", std::nullopt},
        {"https://127.0.0.1:51000", std::nullopt},
        {"HTTP://127.0.0.1:51000", std::nullopt},
        {"http://127.0.0.2:51000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base_url);
        EXPECT_EQ(LoopbackPortFromBaseUrl(c.base_url), c.port);
    }
}

TEST(BuildDiscoveryCandidates, ConfiguredPortFirstThenTheRangeWithoutIt) {
    // The port is inside the default range of 512 ports starting at 51000, so it moves to the
    // front and its old place is closed up: index 3 is 51002 and index 4 is 51004. The count stays
    // 512, and the trailing slash is gone from the rebuilt URL.
    const std::vector<DiscoveryCandidate> inside = BuildDiscoveryCandidates("http://127.0.0.1:51003/");
    ASSERT_EQ(inside.size(), 512U);
    EXPECT_EQ(inside[0].port, 51003);
    EXPECT_EQ(inside[0].base_url, "http://127.0.0.1:51003");
    EXPECT_EQ(inside[1].port, 51000);
    EXPECT_EQ(inside[3].port, 51002);
    EXPECT_EQ(inside[4].port, 51004);
    EXPECT_EQ(inside.back().base_url, "http://127.0.0.1:51511");

    const std::vector<DiscoveryCandidate> outside = BuildDiscoveryCandidates("http://127.0.0.1:40000");
    ASSERT_EQ(outside.size(), 513U);
    EXPECT_EQ(outside[0].port, 40000);
    // Nothing is left out of the range here, so each port sits one place later: index 1 is 51000
    // and index 512 is 51511.
    for (size_t i = 1; i < outside.size(); ++i) {
        ASSERT_EQ(outside[i].port, 51000 + static_cast<int32_t>(i) - 1);
    }

    EXPECT_TRUE(BuildDiscoveryCandidates("http://localhost:51000").empty());

    // Another range, as tests give it.
    const std::vector<DiscoveryCandidate> chosen =
        BuildDiscoveryCandidates("http://127.0.0.1:40002", DiscoveryPortRange{40000, 40003});
    std::vector<int32_t> ports;
    for (const DiscoveryCandidate& candidate : chosen) {
        ports.push_back(candidate.port);
    }
    EXPECT_EQ(ports, (std::vector<int32_t>{40002, 40000, 40001, 40003}));
    // A range whose first port is above its last is empty, which leaves only the configured port.
    EXPECT_EQ(BuildDiscoveryCandidates("http://127.0.0.1:40002", DiscoveryPortRange{1, 0}).size(), 1U);
}

TEST(IsLoopbackPortOpen, TellsListeningFromRefusingPorts) {
    BoundLoopbackSocket listening;
    listening.Listen();
    // Bound but not listening: the port refuses connections, and it stays taken for as long as the
    // socket exists.
    const BoundLoopbackSocket refusing;
    EXPECT_TRUE(IsLoopbackPortOpen(listening.port(), 2));
    EXPECT_FALSE(IsLoopbackPortOpen(refusing.port(), 2));
    EXPECT_FALSE(IsLoopbackPortOpen(0, 2));
    // 65536 would become 0 if it were cut to 16 bits, so the range has to be checked on the full
    // number.
    EXPECT_FALSE(IsLoopbackPortOpen(65536, 2));
}

// Scans of a range of free ports the test holds, so that no other program on
// the machine (nor another test) is found or asked. The real range is
// scanned end to end by the built module, in a private network (tests/e2e).
class DiscoveryScanTest : public ::testing::Test {
protected:
    static constexpr int kRangeSize = 8;

    DiscoveryOutcome Discover(const std::string& base_url, const CancellationFlag& flag = nullptr) const {
        return DiscoverLocalService(base_url, flag, kPatientDiscovery, range());
    }
    DiscoveryPortRange range() const { return {ports_.first(), ports_.last()}; }
    // A fake desktop service on the range's port at `offset`.
    void StartAt(FakeSyncService& service, int offset) { service.Start(ports_.Release(offset)); }
    std::string UrlAt(int offset) const { return LoopbackBaseUrl(ports_.port(offset)); }

    FreeLoopbackPortRange ports_{kRangeSize};
};

TEST_F(DiscoveryScanTest, ServiceOnTheConfiguredPortIsFoundWithOneRequestAndNoProbe) {
    FakeSyncService service;
    StartAt(service, 0);

    const DiscoveryOutcome outcome = Discover(UrlAt(0) + "/");

    EXPECT_EQ(outcome.status, DiscoveryStatus::Found);
    EXPECT_EQ(outcome.base_url, UrlAt(0));
    const std::vector<RecordedRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, FakeSyncService::kDiscoveryPath);
    EXPECT_EQ(requests[0].body, "");
    // The program behind the port has not been identified yet, so the key must not be sent to it.
    EXPECT_FALSE(requests[0].Header("X-RG-API-Key"));
    // No reachability test before the HTTP request.
    ASSERT_TRUE(service.WaitForConnections(1, std::chrono::seconds(10)));
    EXPECT_EQ(service.ConnectionCount(), 1U);
}

TEST_F(DiscoveryScanTest, ServiceMovedInsideTheRangeIsFound) {
    FakeSyncService service;
    StartAt(service, 5);

    const DiscoveryOutcome outcome = Discover(UrlAt(0));

    EXPECT_EQ(outcome.status, DiscoveryStatus::Found);
    EXPECT_EQ(outcome.base_url, UrlAt(5));
    ASSERT_EQ(service.RequestCount(), 1U);
    // The reachability test and the discovery request.
    ASSERT_TRUE(service.WaitForConnections(2, std::chrono::seconds(10)));
    EXPECT_EQ(service.ConnectionCount(), 2U);
}

TEST_F(DiscoveryScanTest, ConfiguredPortOutsideTheRangeScansToTheLastPort) {
    // This port refuses connections, so the scan moves on to the range. The service sits at offset
    // 7, which shows that the last port of the range is included.
    const BoundLoopbackSocket nothing_there;
    FakeSyncService service;
    StartAt(service, kRangeSize - 1);

    const DiscoveryOutcome outcome = Discover(nothing_there.base_url());

    EXPECT_EQ(outcome.status, DiscoveryStatus::Found);
    EXPECT_EQ(outcome.base_url, UrlAt(kRangeSize - 1));
}

// The arguments are pasted in as raw JSON, so a caller adds the quotes itself; that lets a case
// pass null or a quoted number.
std::string DiscoveryAnswer(const std::string& service, const std::string& discovery_version,
                            const std::string& protocol_version, const std::string& port) {
    return "{\"service\":" + service + ",\"discovery_version\":" + discovery_version +
           ",\"sync_protocol_version\":" + protocol_version + ",\"port\":" + port + "}";
}

TEST_F(DiscoveryScanTest, AnswersThatAreNotTheDesktopServiceAreRejected) {
    FakeSyncService service;
    StartAt(service, 0);
    const std::string name = "\"rigbinder-vectorworks-discovery\"";
    const std::string port = std::to_string(service.port());
    const std::string other_port = std::to_string(service.port() + 1);
    // The bodies under 204 and 404 are correct, so only the status can be the reason for the
    // rejection.
    const struct {
        const char* fault;
        int status;
        std::string body;
    } cases[] = {
        {"status 204", 204, DiscoveryAnswer(name, "1", "2", port)},
        {"status 404", 404, DiscoveryAnswer(name, "1", "2", port)},
        {"service in other letter case", 200,
         DiscoveryAnswer("\"Rigbinder-Vectorworks-Discovery\"", "1", "2", port)},
        {"another service", 200, DiscoveryAnswer("\"something-else\"", "1", "2", port)},
        {"discovery version 2", 200, DiscoveryAnswer(name, "2", "2", port)},
        {"protocol version 3", 200, DiscoveryAnswer(name, "1", "3", port)},
        {"another port", 200, DiscoveryAnswer(name, "1", "2", other_port)},
        {"quoted port", 200, DiscoveryAnswer(name, "1", "2", "\"" + port + "\"")},
        {"null version", 200, DiscoveryAnswer(name, "null", "2", port)},
        {"no port", 200, "{\"service\":" + name + ",\"discovery_version\":1,\"sync_protocol_version\":2}"},
        {"not JSON", 200, "<html>hello</html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        service.Script(std::string(FakeSyncService::kDiscoveryPath), {c.status, c.body, {}, {}});
        service.ClearRequests();

        EXPECT_EQ(Discover(UrlAt(0)).status, DiscoveryStatus::NotFound);
        // Asked once: the configured port is not scanned again.
        EXPECT_EQ(service.RequestCount(), 1U);
    }
    // The same service with the right answer is found.
    service.Script(std::string(FakeSyncService::kDiscoveryPath),
                   {200, DiscoveryAnswer(name, "1", "2", port), {}, {}});
    // Shows that the rejections came from the faults above and not from the setup.
    EXPECT_EQ(Discover(UrlAt(0)).status, DiscoveryStatus::Found);
}

TEST_F(DiscoveryScanTest, AStopInTheMiddleOfAScanEndsItThere) {
    // Declared before the services because a handler refers to it and must not outlive it.
    const CancellationFlag flag = MakeCancellationFlag();
    FakeSyncService middle;
    StartAt(middle, 3);
    // The 404 alone would send the scan on to offset 6; the flag raised while this request is
    // handled has to stop it first. The connection count of 0 on the later service shows that not
    // even its port was tested.
    middle.Script(std::string(FakeSyncService::kDiscoveryPath),
                  {404, "{}", {}, [&flag](const RecordedRequest&) { RequestCancellation(flag); }});
    FakeSyncService later;  // the desktop service, never reached
    StartAt(later, 6);

    EXPECT_EQ(Discover(UrlAt(0), flag).status, DiscoveryStatus::Cancelled);
    EXPECT_EQ(middle.RequestCount(), 1U);
    EXPECT_EQ(later.ConnectionCount(), 0U);
}

TEST_F(DiscoveryScanTest, NothingInTheRangeIsNotFoundAndAStopBeforehandIsACancel) {
    // Passing a flag changes nothing until it is raised, so this scan runs to its end.
    EXPECT_EQ(Discover(UrlAt(0), MakeCancellationFlag()).status, DiscoveryStatus::NotFound);

    const CancellationFlag stopped = MakeCancellationFlag();
    RequestCancellation(stopped);
    EXPECT_EQ(Discover(UrlAt(0), stopped).status, DiscoveryStatus::Cancelled);
}

TEST(Discovery, ABaseUrlNotOfTheLoopbackFormIsUsedAsItIs) {
    FakeSyncService service;
    service.Start();
    const std::string prefixed = service.base_url() + "/desk";
    // The path makes the URL something other than the plain loopback form. The answer is scripted
    // under the prefixed path, so session "p" shows that the prefix was kept, and the single
    // request shows that no discovery was sent.
    service.Script("/desk" + FakeSyncService::ShowPath("s", "sessions/handshake/"),
                   {200, "{\"session_id\":\"p\"}", {}, {}});
    DocumentSyncConfig config;
    config.base_url = prefixed;
    config.show_id = "s";

    EXPECT_EQ(DiscoverLocalService(prefixed, nullptr).status, DiscoveryStatus::NotLoopback);
    EXPECT_EQ(SyncServiceClient().Handshake(config, nullptr).session_id, "p");
    EXPECT_EQ(service.RequestCount(), 1U);
    EXPECT_EQ(config.base_url, prefixed);
}

}  // namespace
}  // namespace RGSync
