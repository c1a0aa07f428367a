/*
 * Drives the sync client's operations against a fake HTTP service on the local machine and checks
 * both directions: the exact request that goes out and what the client makes of the answer. The
 * fixture starts the fake, points a config at it and supplies helpers; a test scripts an
 * endpoint's answer, calls the client, then looks at the result and at the recorded requests.
 * Recorded requests add up within a test, so one that makes several calls clears them before it
 * assumes there is just one. Failures arrive as UserFacingSyncError, and the negative checks
 * compare its sentence.
 */
#include "service/sync_service_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "service/service_limits.h"
#include "support/fake_sync_service.h"

namespace RGSync {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Json = nlohmann::json;

// The discovery half of the ServiceTimeouts given to every client here except the default-built
// one, which runs on its own limits.
constexpr HttpTimeouts kPatientDiscovery{1000, 1000, 2000, 5000};
// These two sentences do not depend on the operation: in the error table below, 401 and 403 give
// the first and statuses from 500 to 599 the second, whichever endpoint answers.
constexpr const char* kApiKeyRejected = "The API key was rejected. Reconnect this document in Rigbinder.";
constexpr const char* kUnavailable = "The sync service is temporarily unavailable.";

// Fields and values are separate maps, and a request can be filled from either: in the inventory
// test uid-2 has no fields, and its values go out under "fields" instead.
FixturePayload Payload(const std::string& uid, const std::string& fixture_id, const std::string& hash,
                       StringMap fields, StringMap values = {}) {
    FixturePayload payload;
    payload.vectorworks_uid = uid;
    payload.rigbinder_fixture_id = fixture_id;
    payload.field_hash = hash;
    payload.fields = std::move(fields);
    payload.values = std::move(values);
    return payload;
}

// The sentence of the UserFacingSyncError the call throws, or "no error".
std::string ErrorOf(const std::function<void()>& call) {
    // Nothing but UserFacingSyncError is caught. Another exception type leaves the helper and
    // fails the test, so a matching sentence also confirms the type that was thrown.
    try {
        call();
    } catch (const UserFacingSyncError& error) {
        return error.what();
    }
    // Equal to none of the expected sentences, so a call that should have thrown but returned
    // fails the comparison.
    return "no error";
}

// GoogleTest builds a new instance for each test, so scripts, recordings and edits to config_ do
// not carry over to the next. The config goes in with each call and is not given to the client up
// front, which lets a test change it between two calls on the same client.
class SyncServiceClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start has to come before base_url is read, because the address carries the port the fake
        // listens on.
        service_.Start();
        config_.base_url = service_.base_url();
        // The values below reappear literally in the expected texts: key-1 in the X-RG-API-Key
        // header, show-1 in the path, and guid-1 both as document_id and, with a prefix, as
        // client_id "vw-client-guid-1". Changing one here means changing those texts too.
        config_.show_id = "show-1";
        config_.api_key = "key-1";
        config_.document_guid = "guid-1";
        config_.document_identity = "ident-1";
        config_.vw_version = "2026";
    }

    // Counts everything recorded since the last ClearRequests, so a test that makes a second call
    // must clear first or the count is two.
    RecordedRequest OnlyRequest() const {
        const std::vector<RecordedRequest> requests = service_.Requests();
        EXPECT_EQ(requests.size(), 1U);
        // EXPECT_EQ records a wrong count but lets the function go on, so the empty case needs its
        // own return: back() on an empty vector is undefined.
        return requests.empty() ? RecordedRequest{} : requests.back();
    }

    // Tied to show-1. The test that changes show_id compares the request target or the built URL
    // itself.
    std::string ShowPath(const std::string& endpoint) const {
        return FakeSyncService::ShowPath("show-1", endpoint);
    }

    // The two empty braces are the delay and the hook that runs when the request arrives. Tests
    // that need a slow answer, or something to happen in mid-request, call ScriptEndpoint
    // directly. Calling this again for an endpoint gives it the new answer.
    void Answer(const std::string& endpoint, int status, const std::string& body) {
        service_.ScriptEndpoint(endpoint, {status, body, {}, {}});
    }

    // The request, checked as a show-API POST with the fixed headers.
    RecordedRequest PostTo(const std::string& endpoint) const {
        const RecordedRequest request = OnlyRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, ShowPath(endpoint));
        // ElementsAre fixes the whole list and its order, so an added, missing or moved header
        // line fails here. The version in User-Agent is also the handshake body's plugin_version,
        // so both expectations have to follow a version change.
        EXPECT_THAT(request.header_lines,
                    ElementsAre("Host: 127.0.0.1:" + std::to_string(service_.port()),
                                "User-Agent: Rigbinder-Sync/0.3.21", "Accept: application/json",
                                "X-RG-API-Key: key-1", "Content-Type: application/json",
                                "Content-Length: " + std::to_string(request.body.size())));
        return request;
    }

    // Members are destroyed in reverse order of declaration, so the fake, declared first, outlives
    // the client that talks to it.
    FakeSyncService service_;
    DocumentSyncConfig config_;
    // Built without a cancellation flag: only a flag passed to the single call can stop this
    // client.
    SyncServiceClient client_{ServiceTimeouts{kShowApiTimeouts, kPatientDiscovery}};
};

TEST_F(SyncServiceClientTest, HandshakeSendsTheSessionRequest) {
    client_.Handshake(config_, nullptr);

    const std::vector<RecordedRequest> requests = service_.Requests();
    ASSERT_EQ(requests.size(), 2U);  // discovery on the configured port, then the handshake
    // The vector above is a copy, so clearing the fake leaves the two entries checked below in
    // place.
    service_.ClearRequests();
    EXPECT_EQ(requests[1].path, ShowPath("sessions/handshake/"));
    // The raw text is compared, not parsed JSON, so the order of the members is part of the
    // expectation.
    EXPECT_EQ(requests[1].body,
              R"({"client_id":"vw-client-guid-1","document_id":"guid-1","document_identity":"ident-1",)"
              R"("vw_version":"2026","plugin_version":"0.3.21","native_default_geometry":true,)"
              R"("sync_protocol_version":2,"capabilities":{"apply_ack":true,"field_catalog":true}})");
    EXPECT_EQ(requests[1].Header("X-RG-API-Key"), "key-1");

    // Without a document guid both ids are "vw-client"; without a version 2027.
    config_.document_guid.clear();
    config_.vw_version.clear();
    config_.document_identity = "C:\\Shows\\\"Main\"\n\x01.vwx";
    client_.Handshake(config_, nullptr);
    const std::string body = service_.Requests().back().body;
    // The cut falls at the comma before plugin_version, so the comparison covers the four members
    // that depend on the config and ends right after the value of vw_version.
    EXPECT_EQ(body.substr(0, body.find(",\"plugin_version\"")),
              R"({"client_id":"vw-client","document_id":"vw-client",)"
              R"("document_identity":"C:\\Shows\\\"Main\"\n\u0001.vwx","vw_version":"2027")");
    // Reading the body back with an independent parser shows that the escapes restore the same
    // bytes, which the text comparison above does not show by itself.
    const Json parsed = Json::parse(body);
    EXPECT_EQ(parsed["document_identity"], config_.document_identity);
    EXPECT_FALSE(parsed.contains("session_id"));
}

TEST_F(SyncServiceClientTest, HandshakeReadsTheSessionAndTheAdoption) {
    Answer(
        "sessions/handshake/", 200,
        R"({"session_id":"s-9","requires_full_observation":true,"vw_version":"2025",)"
        R"("field_mapping":{"channel":"Channel","unit":"Unit Number"},"known_fields":["Channel","","Color"],)"
        R"("adoption":{"adoption_id":"ad-1","status":"applying","inventory_required":true}})");
    // Both adoption_id and inventory_required are read from inside the nested adoption object. The
    // empty name among the three known fields is dropped, which leaves two.
    const HandshakeResult full = client_.Handshake(config_, nullptr);
    EXPECT_EQ(full.session_id, "s-9");
    EXPECT_TRUE(full.requires_full_observation);
    EXPECT_EQ(full.vw_version, "2025");
    EXPECT_EQ(full.field_mapping, (StringMap{{"channel", "Channel"}, {"unit", "Unit Number"}}));
    EXPECT_THAT(full.known_fields, ElementsAre("Channel", "Color"));
    EXPECT_TRUE(full.has_adoption);
    EXPECT_TRUE(full.inventory_required);
    EXPECT_EQ(full.adoption_id, "ad-1");
    EXPECT_EQ(full.adoption_status, "applying");

    // An adoption without an id counts as no adoption, and its other members go with it:
    // inventory_required is true in the answer but false in the result.
    Answer("sessions/handshake/", 200,
           R"({"session_id":"s","adoption":{"adoption_id":"","inventory_required":true}})");
    const HandshakeResult empty_id = client_.Handshake(config_, nullptr);
    EXPECT_FALSE(empty_id.has_adoption);
    EXPECT_FALSE(empty_id.inventory_required);

    // A 204 without a body is a valid answer and gives a result of defaults. The same empty body
    // under status 200 fails the handshake, as a later table checks.
    Answer("sessions/handshake/", 204, "");
    const HandshakeResult nothing = client_.Handshake(config_, nullptr);
    EXPECT_EQ(nothing.session_id, "");
    EXPECT_FALSE(nothing.requires_full_observation);
    EXPECT_TRUE(nothing.field_mapping.empty());
    EXPECT_TRUE(nothing.known_fields.empty());
    EXPECT_FALSE(nothing.has_adoption);
    EXPECT_EQ(nothing.adoption_id, "");
}

// An answer cut short would still give its session, without the field
// mapping that comes after it: the drawing would be observed without its
// fields. It fails the handshake instead; strings may hold braces.
TEST_F(SyncServiceClientTest, AHandshakeCutShortIsRefused) {
    const std::string whole = R"({"session_id":"s-}9","field_mapping":{"channel":"Channel"}} )";
    // The uncut text, with its trailing space, is accepted first, so the refusals that follow can
    // only come from the cut.
    Answer("sessions/handshake/", 200, whole);
    EXPECT_EQ(client_.Handshake(config_, nullptr).field_mapping, (StringMap{{"channel", "Channel"}}));
    // The cuts leave, in turn, the opening brace alone; the text up to the brace inside "s-}9",
    // where a plain count of braces would look balanced; the text up to the field_mapping key,
    // without its colon; and everything but the two closing braces and the space.
    for (const size_t cut : {size_t{1}, size_t{18}, size_t{36}, whole.size() - 3}) {
        SCOPED_TRACE(cut);
        Answer("sessions/handshake/", 200, whole.substr(0, cut));
        EXPECT_EQ(ErrorOf([&] { client_.Handshake(config_, nullptr); }), "Could not start synchronization.");
    }
    // The first object is complete here, but anything other than white space after it makes the
    // answer unusable. Otherwise the mapping in the second object would be lost without notice.
    Answer("sessions/handshake/", 200, R"({"session_id":"s"}{"field_mapping":{}})");
    EXPECT_EQ(ErrorOf([&] { client_.Handshake(config_, nullptr); }), "Could not start synchronization.");
}

TEST_F(SyncServiceClientTest, HandshakeHonoursAStopBeforeAndDuringTheRequest) {
    const CancellationFlag flag = MakeCancellationFlag();
    RequestCancellation(flag);
    EXPECT_EQ(ErrorOf([&] { client_.Handshake(config_, flag); }), "The request was canceled.");
    // No connection at all: a flag raised beforehand stops the handshake ahead of its discovery
    // step too.
    EXPECT_EQ(service_.ConnectionCount(), 0U);

    // A stop while the request runs discards even a good answer.
    const CancellationFlag during = MakeCancellationFlag();
    service_.ScriptEndpoint("sessions/handshake/",
                            {200, R"({"session_id":"s-1"})", {}, [&during](const RecordedRequest&) {
                                 RequestCancellation(during);
                             }});
    EXPECT_EQ(ErrorOf([&] { client_.Handshake(config_, during); }), "The request was canceled.");
    // Discovery and the handshake both reached the service, so the second stop did come after
    // sending. The first call, stopped beforehand, added nothing to this count.
    EXPECT_EQ(service_.RequestCount(), 2U);
}

TEST_F(SyncServiceClientTest, DisconnectSendsTheReasonOrNothingWithoutSettings) {
    client_.Disconnect(config_, "");
    // An empty reason goes out as "stopped". The body carries no session_id, and the call makes a
    // single request, with no discovery ahead of it as in the handshake.
    EXPECT_EQ(PostTo("sessions/disconnect/").body,
              R"({"client_id":"vw-client-guid-1","document_id":"guid-1","reason":"stopped"})");
    service_.ClearRequests();

    client_.Disconnect(config_, "document_closed");
    EXPECT_EQ(Json::parse(OnlyRequest().body)["reason"], "document_closed");
    service_.ClearRequests();

    // Each round blanks one of the three members and keeps the other two, so each is shown to be
    // required by itself.
    for (std::string DocumentSyncConfig::*member :
         {&DocumentSyncConfig::base_url, &DocumentSyncConfig::show_id, &DocumentSyncConfig::api_key}) {
        DocumentSyncConfig incomplete = config_;
        incomplete.*member = "";
        // Returns without an error when settings are missing, since an exception would fail this
        // test. PublishFieldCatalog, in the same state, throws a sentence about the incomplete
        // setup.
        client_.Disconnect(incomplete, "stopped");
    }
    // This total is also reset by ClearRequests, otherwise the two calls that did go out would
    // still be in it.
    EXPECT_EQ(service_.ConnectionCount(), 0U);
}

TEST_F(SyncServiceClientTest, FieldCatalogSendsTheNamesAsGiven) {
    // The outgoing list is not tidied: the empty name and the second "Channel" both stay. This
    // differs from known_fields in a handshake answer, where empty names are dropped on reading.
    client_.PublishFieldCatalog(config_, "s-1", {"Channel", "Unit \"A\"", "", "Channel"});
    EXPECT_EQ(PostTo("fields/catalog/").body,
              R"({"client_id":"vw-client-guid-1","document_id":"guid-1","session_id":"s-1",)"
              R"("vw_version":"2026","fields":["Channel","Unit \"A\"","","Channel"]})");
    service_.ClearRequests();

    config_.vw_version.clear();
    // An empty session id leaves the session_id member out altogether instead of sending an empty
    // string, while an empty field list is still sent, as [].
    client_.PublishFieldCatalog(config_, "", {});
    EXPECT_EQ(OnlyRequest().body,
              R"({"client_id":"vw-client-guid-1","document_id":"guid-1","vw_version":"2027","fields":[]})");
    service_.ClearRequests();

    DocumentSyncConfig incomplete = config_;
    incomplete.api_key.clear();
    EXPECT_EQ(ErrorOf([&] { client_.PublishFieldCatalog(incomplete, "s-1", {"Channel"}); }),
              "The sync setup is incomplete.");
    EXPECT_EQ(service_.ConnectionCount(), 0U);
}

TEST_F(SyncServiceClientTest, RevisionInventorySendsEveryObject) {
    // Three ways to fill an object's "fields": uid-1 has fields and sends them, uid-2 has only
    // values and sends those, and uid-3 has only a value under an empty key, which is dropped and
    // leaves an empty object. An empty fixture id is still written, as "".
    const std::vector<FixturePayload> payloads = {
        Payload("uid-1", "fx-1", "h1", {{"Channel", "1\n\"2\""}}),
        Payload("uid-2", "", "h2", {}, {{"Unit Number", "4"}, {"Color", "R02"}}),
        Payload("uid-3", "fx-3", "h3", {}, {{"", "dropped"}}),
    };
    client_.SendRevisionInventory(config_, "s-1", "ad-1", "123", payloads);

    // The adoption id goes into the path, not the body, so a wrong id shows up here as a different
    // endpoint.
    const RecordedRequest request = PostTo("revision-adoptions/ad-1/inventory/");
    const std::string prefix =
        R"({"client_id":"vw-client-guid-1","document_id":"guid-1","session_id":"s-1","snapshot_hash":"123",)"
        R"("objects":[{"vectorworks_uid":"uid-1","rigbinder_fixture_id":"fx-1","field_hash":"h1",)"
        R"("fields":{"Channel":"1\n\"2\""}},{"vectorworks_uid":"uid-2","rigbinder_fixture_id":"",)"
        R"("field_hash":"h2","fields":{)";
    // The literal comparison stops at the opening brace of uid-2's fields. That object has two
    // entries, and the test does not rely on the order in which a StringMap yields them, so the
    // rest is compared after parsing.
    EXPECT_EQ(request.body.substr(0, prefix.size()), prefix);
    const Json objects = Json::parse(request.body)["objects"];
    ASSERT_EQ(objects.size(), 3U);
    EXPECT_EQ(objects[1]["fields"], Json({{"Unit Number", "4"}, {"Color", "R02"}}));
    EXPECT_EQ(objects[2]["fields"], Json::object());
    service_.ClearRequests();

    // An inventory without objects is still sent, with an empty array; having nothing to report
    // does not make the call skip the request.
    client_.SendRevisionInventory(config_, "s-1", "ad-2", "0", {});
    EXPECT_EQ(Json::parse(OnlyRequest().body)["objects"], Json::array());
    service_.ClearRequests();

    // The id is needed to build the path, so an empty one is refused before a connection is
    // opened.
    EXPECT_EQ(ErrorOf([&] { client_.SendRevisionInventory(config_, "s-1", "", "0", payloads); }),
              "The revision adoption session is missing.");
    EXPECT_EQ(service_.ConnectionCount(), 0U);
}

TEST_F(SyncServiceClientTest, ObservationSendsObjectsAndUidsAndReadsTheCounts) {
    // snapshot_changed is the number 1 here, not true, and still reads as true further down. The
    // sync_run_id "run-7" differs from the "vw_timer_100" that is sent, so the result can only
    // have come from the answer.
    Answer("observations/", 200,
           R"({"sync_run_id":"run-7","candidate_change_count":4,"accepted_candidate_count":3,)"
           R"("conflict_count":1,"snapshot_changed":1})");
    const ObservationResult result = client_.SendObservation(
        config_, "s-1", "vw_timer_100", "vw_edit", "full", "42",
        {Payload("uid-1", "fx-1", "h1", {{"Channel", "5"}})}, {"uid-1", ""}, {"uid-1"});

    EXPECT_EQ(
        PostTo("observations/").body,
        R"({"client_id":"vw-client-guid-1","document_id":"guid-1","session_id":"s-1",)"
        R"("sync_run_id":"vw_timer_100","trigger":"vw_edit","observation_type":"full","snapshot_hash":"42",)"
        R"("objects":[{"vectorworks_uid":"uid-1","rigbinder_fixture_id":"fx-1","field_hash":"h1",)"
        R"("fields":{"Channel":"5"}}],"present_uids":["uid-1",""],"locally_changed_uids":["uid-1"]})");
    EXPECT_EQ(result.sync_run_id, "run-7");
    EXPECT_EQ(result.candidate_change_count, 4);
    EXPECT_EQ(result.accepted_candidate_count, 3);
    EXPECT_EQ(result.conflict_count, 1);
    EXPECT_TRUE(result.snapshot_changed);
    service_.ClearRequests();

    // Empty type, no objects, an empty changed uid; a response of defaults.
    Answer("observations/", 200,
           R"({"accepted_candidate_count":"3","conflict_count":null,"snapshot_changed":"true"})");
    const ObservationResult defaults =
        client_.SendObservation(config_, "s-1", "r", "timer", "", "0", {}, {}, {"", "uid-9"});
    // An empty observation type goes out as "delta", and the two lists without entries as empty
    // arrays rather than missing members.
    const Json body = Json::parse(OnlyRequest().body);
    EXPECT_EQ(body["observation_type"], "delta");
    EXPECT_EQ(body["objects"], Json::array());
    EXPECT_EQ(body["present_uids"], Json::array());
    // The empty uid is dropped from this list: two entries go in and one comes out. The first call
    // shows the opposite for present_uids, where "" is sent along.
    EXPECT_EQ(body["locally_changed_uids"], Json::array({"uid-9"}));
    EXPECT_EQ(defaults.sync_run_id, "");
    // A value of the wrong type reads as the default and does not fail the call: the quoted "3"
    // and null are no numbers, and the quoted "true" is no boolean.
    EXPECT_EQ(defaults.accepted_candidate_count, 0);
    EXPECT_EQ(defaults.conflict_count, 0);
    EXPECT_FALSE(defaults.snapshot_changed);
}

TEST_F(SyncServiceClientTest, CommitSendsTheRunAndReadsTheCounts) {
    Answer("candidates/commit/", 200,
           R"({"candidate_count":3,"committed_candidate_count":2,"error_count":1})");
    const CommitResult result = client_.CommitCandidates(config_, "s-1", "run-7", "vw_edit");
    EXPECT_EQ(PostTo("candidates/commit/").body,
              R"({"client_id":"vw-client-guid-1","document_id":"guid-1","session_id":"s-1",)"
              R"("sync_run_id":"run-7","trigger":"vw_edit"})");
    EXPECT_EQ(result.candidate_count, 3);
    EXPECT_EQ(result.committed_candidate_count, 2);
    EXPECT_EQ(result.error_count, 1);

    // An answer without content gives zeros, not an error, and nothing is carried over from the
    // counts of the call before.
    Answer("candidates/commit/", 204, "");
    const CommitResult defaults = client_.CommitCandidates(config_, "s-1", "run-7", "vw_edit");
    EXPECT_EQ(defaults.candidate_count, 0);
    EXPECT_EQ(defaults.committed_candidate_count, 0);
    EXPECT_EQ(defaults.error_count, 0);
}

TEST_F(SyncServiceClientTest, ApplyWaitSendsTheWaitAndReadsTheReadiness) {
    Answer("apply/wait/", 200,
           R"({"sync_run_id":"run-8","apply_available":true,"can_apply":1,"apply_blocked_by_review":false,)"
           R"("wait_timed_out":true,"pending_apply_instruction_count":6,"created_instruction_count":2,)"
           R"("requeued_instruction_count":1,"review_count":3,"retry_after_ms":1500})");
    // The last argument ends up in the body as timeout_seconds, so it is the service that holds
    // the request open for that long. The client's own receive limit has to be longer.
    const ApplyWaitResult result = client_.WaitForApply(config_, "s-1", "vw_apply_wait_1", "apply_wait", 5);
    EXPECT_EQ(PostTo("apply/wait/").body,
              R"({"client_id":"vw-client-guid-1","document_id":"guid-1","session_id":"s-1",)"
              R"("sync_run_id":"vw_apply_wait_1","trigger":"apply_wait","timeout_seconds":5})");
    EXPECT_EQ(result.sync_run_id, "run-8");
    EXPECT_TRUE(result.apply_available);
    // Sent as the number 1, which counts as true.
    EXPECT_TRUE(result.can_apply);
    EXPECT_FALSE(result.apply_blocked_by_review);
    EXPECT_TRUE(result.wait_timed_out);
    EXPECT_EQ(result.pending_apply_instruction_count, 6);
    EXPECT_EQ(result.created_instruction_count, 2);
    EXPECT_EQ(result.requeued_instruction_count, 1);
    EXPECT_EQ(result.review_count, 3);
    EXPECT_EQ(result.retry_after_ms, 1500);

    // A whole object with no members is a valid answer, and each flag, count and id then keeps its
    // default.
    Answer("apply/wait/", 200, "{}");
    const ApplyWaitResult defaults = client_.WaitForApply(config_, "s-1", "r", "apply_wait", 5);
    EXPECT_FALSE(defaults.apply_available);
    EXPECT_FALSE(defaults.wait_timed_out);
    EXPECT_EQ(defaults.retry_after_ms, 0);
    EXPECT_EQ(defaults.sync_run_id, "");
}

TEST_F(SyncServiceClientTest, PullAsksForEightAndParsesTheInstructions) {
    Answer("apply/pull/", 200,
           R"({"sync_run_id":"run-9","created_instruction_count":1,"requeued_instruction_count":0,)"
           R"("apply_instruction_count":2,"instructions":[)"
           R"({"instruction_id":"i-1","vectorworks_uid":"uid-1","fixture_id":12,"field_keys":["channel"],)"
           R"("values":{"Channel":"12"}},)"
           R"({"instruction_id":"i-2","operation":"delete_object"}]})");
    const ApplyPullResult result = client_.PullApplyInstructions(config_, "s-1", "run-9", "apply_wait");
    // The limit of 8 is set by the client; the caller has no argument for it.
    EXPECT_EQ(PostTo("apply/pull/").body,
              R"({"client_id":"vw-client-guid-1","document_id":"guid-1","session_id":"s-1",)"
              R"("sync_run_id":"run-9","trigger":"apply_wait","limit":8})");
    EXPECT_EQ(result.sync_run_id, "run-9");
    EXPECT_EQ(result.created_instruction_count, 1);
    // This count is the service's own figure and is passed on unchanged. It stays 2 although only
    // one instruction is kept below, so it must not be used to index the list.
    EXPECT_EQ(result.apply_instruction_count, 2);
    ASSERT_EQ(result.instructions.size(), 1U);  // the second has no vectorworks_uid
    EXPECT_EQ(result.instructions[0].instruction_id, "i-1");
    EXPECT_EQ(result.instructions[0].payload.values, (StringMap{{"Channel", "12"}}));
}

TEST_F(SyncServiceClientTest, PullTakesNoMoreThanTheEightAskedFor) {
    std::string body = R"({"sync_run_id":"run-9","instructions":[)";
    // The ids rise from i-0, so finding i-7 at the end of the result shows that the first eight
    // were taken, in order.
    for (int i = 0; i < 20'000; ++i) {
        // The std::string around the literal is needed: the conditional yields a const char*, and
        // adding a second literal to that would not compile.
        body += (i == 0 ? "" : ",") + std::string(R"({"instruction_id":"i-)") + std::to_string(i) +
                R"(","vectorworks_uid":"u"})";
    }
    Answer("apply/pull/", 200, body + "]}");
    const ApplyPullResult result = client_.PullApplyInstructions(config_, "s-1", "run-9", "apply_wait");
    ASSERT_EQ(result.instructions.size(), 8U);
    EXPECT_EQ(result.instructions.back().instruction_id, "i-7");
}

TEST_F(SyncServiceClientTest, HandshakeBoundsWhatTheDocumentKeeps) {
    // One id has exactly the permitted length and must be kept; the name is one byte too long and
    // must go. Together they pin both sides of the limits.
    const std::string id_at_limit(kMaxServiceIdBytes, 'i');
    const std::string long_name(kMaxServiceNameBytes + 1, 'n');
    // Two of the three leading entries are unusable: one has an overlong value, the other an
    // overlong key. The loop then adds ten entries more than the limit, so the limit takes effect
    // as well.
    std::string mapping = R"("channel":"Channel","unit":")" + long_name + R"(",")" + long_name + R"(":"x")";
    std::string known = R"(")" + long_name + R"(","Channel")";
    for (size_t i = 0; i < kMaxServiceFieldEntries + 10; ++i) {
        mapping += ",\"k" + std::to_string(i) + "\":\"F" + std::to_string(i) + "\"";
        known += ",\"F" + std::to_string(i) + "\"";
    }
    Answer("sessions/handshake/", 200,
           R"({"session_id":")" + id_at_limit + R"(","vw_version":")" + long_name + R"(","field_mapping":{)" +
               mapping + R"(},"known_fields":[)" + known + R"(],"adoption":{"adoption_id":"x)" + id_at_limit +
               R"(","inventory_required":true}})");
    const HandshakeResult result = client_.Handshake(config_, nullptr);
    EXPECT_EQ(result.session_id, id_at_limit);
    // An overlong value is emptied, not shortened. The adoption id, one byte over its limit
    // because of the leading "x", is emptied in the same way, which also removes the adoption and
    // its inventory_required.
    EXPECT_EQ(result.vw_version, "");
    EXPECT_EQ(result.adoption_id, "");
    EXPECT_FALSE(result.has_adoption);
    // The entry limit applies before overlong entries are removed. The first
    // kMaxServiceFieldEntries entries include both unusable ones, so two fewer remain. In the
    // known fields only one is unusable, so one fewer remains there.
    EXPECT_EQ(result.field_mapping.size(), kMaxServiceFieldEntries - 2);
    EXPECT_EQ(result.field_mapping.at("channel"), "Channel");
    EXPECT_EQ(result.field_mapping.count("unit"), 0U);
    ASSERT_EQ(result.known_fields.size(), kMaxServiceFieldEntries - 1);
    EXPECT_EQ(result.known_fields[0], "Channel");
}

TEST_F(SyncServiceClientTest, EveryOperationSendsNothingOnceTheClientsFlagIsRaised) {
    const CancellationFlag flag = MakeCancellationFlag();
    RequestCancellation(flag);
    // The flag belongs to the client here and covers each call made on it. The handshake gets
    // nullptr as its own flag, so the client's flag alone has to stop it.
    const SyncServiceClient stopped(ServiceTimeouts{kShowApiTimeouts, kPatientDiscovery}, flag);
    // The other arguments are complete, such as a non-empty adoption id, so that cancellation is
    // the only reason a call can fail. Otherwise the inventory call, for example, would answer
    // with its sentence about the missing adoption session.
    const std::vector<std::function<void()>> operations = {
        [&] { stopped.Handshake(config_, nullptr); },
        [&] { stopped.Disconnect(config_, "stopped"); },
        [&] { stopped.PublishFieldCatalog(config_, "s", {"Channel"}); },
        [&] { stopped.SendRevisionInventory(config_, "s", "ad-1", "h", {}); },
        [&] { stopped.SendObservation(config_, "s", "r", "timer", "delta", "h", {}, {}, {}); },
        [&] { stopped.CommitCandidates(config_, "s", "r", "timer"); },
        [&] { stopped.WaitForApply(config_, "s", "r", "apply_wait", 5); },
        [&] { stopped.PullApplyInstructions(config_, "s", "r", "apply_wait"); },
        [&] { stopped.AcknowledgeApply(config_, R"({"session_id":"s","acks":[]})", "s"); },
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        // The operations have no names at run time, so the index is what identifies the failing
        // one.
        SCOPED_TRACE(i);
        EXPECT_EQ(ErrorOf(operations[i]), "The request was canceled.");
    }
    EXPECT_EQ(service_.ConnectionCount(), 0U);
}

TEST_F(SyncServiceClientTest, TheClientsFlagEndsARequestInFlight) {
    const CancellationFlag flag = MakeCancellationFlag();
    const SyncServiceClient client(ServiceTimeouts{kShowApiTimeouts, kPatientDiscovery}, flag);
    // The hook raises the flag once the request has arrived, and the fake then holds the answer
    // for 20 seconds. The call can therefore end early only if the client watches the flag while
    // it waits.
    service_.ScriptEndpoint(
        "sessions/disconnect/",
        {200, "{}", std::chrono::seconds(20), [flag](const RecordedRequest&) { RequestCancellation(flag); }});
    // steady_clock never runs backwards, so a change of the system time cannot distort the
    // measurement.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { client.Disconnect(config_, "stopped"); }), "The request was canceled.");
    // Well before the 10 s receive limit; only a request that ignored the flag
    // would come near it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// An edit cuts the apply wait short: the wait then reads as one that timed
// out with nothing to pull, while the run's own stop still fails the call.
TEST_F(SyncServiceClientTest, ApplyWaitCutShortByItsOwnFlag) {
    // Each case says which of two flags is raised and when: wait_end ends just this wait, and stop
    // belongs to the client and ends the run.
    struct Case {
        const char* name;
        bool cut_before;   // raised before the call (nothing is sent)
        bool stop_client;  // the client's flag raised with it
    };
    for (const Case& c : {Case{"cut in flight", false, false}, Case{"cut before", true, false},
                          Case{"stopped in flight", false, true}}) {
        SCOPED_TRACE(c.name);
        // Requests add up over the rounds, and the last check of a round counts them.
        service_.ClearRequests();
        const CancellationFlag stop = MakeCancellationFlag();
        const CancellationFlag wait_end = MakeCancellationFlag();
        if (c.cut_before) RequestCancellation(wait_end);
        // The scripted answer says that changes are available and can be applied, so the false
        // values expected below show that it was not used. Its delay of 60 seconds keeps the wait
        // open until a flag ends it.
        service_.ScriptEndpoint("apply/wait/", {200, R"({"apply_available":true,"can_apply":true})",
                                                std::chrono::seconds(60), [&](const RecordedRequest&) {
                                                    // stop has to be raised before wait_end. In the
                                                    // other order the client could notice the ended wait
                                                    // while stop is still down, and return a timed-out
                                                    // result where this case expects an exception.
                                                    if (c.stop_client) RequestCancellation(stop);
                                                    RequestCancellation(wait_end);
                                                }});
        const SyncServiceClient client(ServiceTimeouts{kShowApiTimeouts, kPatientDiscovery}, stop);
        if (c.stop_client) {
            EXPECT_EQ(ErrorOf([&] { client.WaitForApply(config_, "s-1", "r", "apply_wait", 5, wait_end); }),
                      "The request was canceled.");
            // The call threw, so there is no result for the checks below.
            continue;
        }
        const ApplyWaitResult result = client.WaitForApply(config_, "s-1", "r", "apply_wait", 5, wait_end);
        EXPECT_TRUE(result.wait_timed_out);
        EXPECT_FALSE(result.apply_available);
        EXPECT_FALSE(result.can_apply);
        // A wait that was cut before it began gives the same result as one cut in flight, but
        // never reaches the service.
        EXPECT_EQ(service_.Requests().size(), c.cut_before ? 0U : 1U);
    }
    // A wait that is not cut answers as usual.
    service_.ScriptEndpoint("apply/wait/", {200, R"({"apply_available":true})", {}, {}});
    // A flag that is passed but never raised must not change how an ordinary answer is read.
    EXPECT_TRUE(
        client_.WaitForApply(config_, "s-1", "r", "apply_wait", 5, MakeCancellationFlag()).apply_available);
}

TEST_F(SyncServiceClientTest, TheApplyWaitsFiveSecondHoldFitsTheReceiveLimit) {
    // The service holds the wait for the 5 seconds asked; the production
    // limits must let the answer through.
    service_.ScriptEndpoint("apply/wait/", {200, R"({"apply_available":true})", std::chrono::seconds(5), {}});
    // Built without arguments, so it runs on the client's default limits. The delay is real: this
    // test takes at least five seconds.
    const SyncServiceClient production;
    EXPECT_TRUE(production.WaitForApply(config_, "s-1", "r", "apply_wait", 5).apply_available);
}

TEST_F(SyncServiceClientTest, AcknowledgementIsSentUnderTheCurrentSession) {
    // A body stored under an earlier session. The old id occurs twice, once as the body's own
    // member and once inside an ack entry, and only the first may be replaced.
    const std::string stored =
        R"({"client_id":"vw-client-guid-1","document_id":"guid-1","session_id":"old-1","sync_run_id":"r",)"
        R"("trigger":"apply_ack","acks":[{"session_id":"old-1"}]})";
    Answer("apply/ack/", 200,
           R"({"ack_count":2,"advanced_field_count":5,"error_count":1,"object_missing_count":1})");

    const AckResult result = client_.AcknowledgeApply(config_, stored, "new-22");
    std::string expected = stored;
    // find returns the first occurrence, which is the body's own session_id, and 5 is the length
    // of "old-1". The copy inside acks stays as it was. The new id is one character longer, so the
    // request cannot be made by overwriting in place.
    expected.replace(expected.find("old-1"), 5, "new-22");
    EXPECT_EQ(PostTo("apply/ack/").body, expected);
    EXPECT_EQ(result.ack_count, 2);
    EXPECT_EQ(result.advanced_field_count, 5);
    EXPECT_EQ(result.error_count, 1);
    EXPECT_EQ(result.object_missing_count, 1);
    service_.ClearRequests();

    // Without a current session there is nothing to put in, so the stored body goes out byte for
    // byte, old id included.
    client_.AcknowledgeApply(config_, stored, "");
    EXPECT_EQ(OnlyRequest().body, stored);
    service_.ClearRequests();

    // An escaped stored id is replaced whole, and the new one escaped.
    client_.AcknowledgeApply(config_, R"({"session_id":"a\"b\\","acks":[]})", "n\"1");
    // The stored value contains an escaped quote and ends in an escaped backslash. The replacement
    // has to run to the real closing quote: stopping at the first quote character would leave part
    // of the old id behind and break the JSON.
    EXPECT_EQ(OnlyRequest().body, R"({"session_id":"n\"1","acks":[]})");
    service_.ClearRequests();

    // A body queued without a session keeps having none.
    client_.AcknowledgeApply(config_, R"({"client_id":"c","acks":[]})", "new-22");
    // The id is only ever replaced, not added, so this body goes out unchanged even though a
    // session is at hand.
    EXPECT_EQ(OnlyRequest().body, R"({"client_id":"c","acks":[]})");
}

TEST_F(SyncServiceClientTest, ErrorStatusesBecomeTheOperationsSentence) {
    using Call = std::function<void()>;
    // A reference to the fixture's config, captured by the lambdas below, so the address that the
    // loop sets on config_ reaches each call.
    DocumentSyncConfig& config = config_;
    const SyncServiceClient& client = client_;
    const Call handshake = [&] { client.Handshake(config, nullptr); };
    const Call disconnect = [&] { client.Disconnect(config, ""); };
    const Call catalog = [&] { client.PublishFieldCatalog(config, "s", {"Channel"}); };
    const Call inventory = [&] { client.SendRevisionInventory(config, "s", "ad", "0", {}); };
    const Call observation = [&] { client.SendObservation(config, "s", "r", "t", "", "0", {}, {}, {}); };
    const Call commit = [&] { client.CommitCandidates(config, "s", "r", "t"); };
    const Call wait = [&] { client.WaitForApply(config, "s", "r", "t", 5); };
    const Call pull = [&] { client.PullApplyInstructions(config, "s", "r", "t"); };
    const Call ack = [&] { client.AcknowledgeApply(config, "{}", "s"); };

    // The same status can mean different things: 404 says that the show is gone for a handshake,
    // but gives disconnect, inventory and pull their own sentences, and 426 asks for an update in
    // the handshake and the field catalog. The rows also probe the edges of the ranges: 399 and
    // 499 still give the operation's own sentence, while 500 and 599 give the shared one.
    const struct {
        const char* endpoint;
        // Refers to one of the std::function objects above, which stay alive until the loop is
        // done.
        const Call& call;
        int status;
        const char* message;
    } cases[] = {
        {"sessions/handshake/", handshake, 404, "The linked show is no longer available."},
        {"sessions/handshake/", handshake, 426, "Update the Vectorworks plugin before syncing."},
        {"sessions/handshake/", handshake, 401, kApiKeyRejected},
        {"sessions/handshake/", handshake, 400, "Could not start synchronization."},
        {"sessions/disconnect/", disconnect, 404, "Could not close the sync session."},
        {"sessions/disconnect/", disconnect, 500, kUnavailable},
        {"fields/catalog/", catalog, 426, "Update the Vectorworks plugin before syncing."},
        {"fields/catalog/", catalog, 401, kApiKeyRejected},
        {"fields/catalog/", catalog, 409, "Could not update the Vectorworks field list."},
        {"revision-adoptions/ad/inventory/", inventory, 404, "Could not send the Vectorworks changes."},
        {"revision-adoptions/ad/inventory/", inventory, 401, kApiKeyRejected},
        {"observations/", observation, 409, "Could not send the Vectorworks changes."},
        {"observations/", observation, 499, "Could not send the Vectorworks changes."},
        {"observations/", observation, 500, kUnavailable},
        {"observations/", observation, 502, kUnavailable},
        {"observations/", observation, 599, kUnavailable},
        {"candidates/commit/", commit, 422, "Could not save the Vectorworks changes."},
        {"candidates/commit/", commit, 503, kUnavailable},
        {"candidates/commit/", commit, 399, "Could not save the Vectorworks changes."},
        {"apply/wait/", wait, 400, "Could not check for shared show changes."},
        {"apply/wait/", wait, 401, kApiKeyRejected},
        {"apply/pull/", pull, 404, "Could not download shared show changes."},
        {"apply/pull/", pull, 429, "Could not download shared show changes."},
        {"apply/ack/", ack, 403, kApiKeyRejected},
        {"apply/ack/", ack, 400, "Could not confirm the applied changes."},
        {"apply/ack/", ack, 503, kUnavailable},
        {"apply/ack/", ack, 302, "Could not confirm the applied changes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.endpoint) + " " + std::to_string(c.status));
        // Each row starts from the fake's address, whatever the previous call left in config_.
        config_.base_url = service_.base_url();
        // Removes the previous row's script, so that an endpoint not set up by this row cannot
        // answer with an old status.
        service_.ClearScripts();
        // The body holds a text from the service that appears in none of the expected sentences:
        // the user sees the client's wording, not the service's.
        Answer(c.endpoint, c.status, R"({"detail":"from the service"})");
        EXPECT_EQ(ErrorOf(c.call), c.message);
    }
}

// What each endpoint's answer says, taken as said: a body cut short (or
// followed by more) and any status outside 2xx fail the call with its own
// sentence, so that nothing counts as delivered or read that was not; a
// string value or a nested member that reads like a member name never
// stands in for the member itself. An empty answer still gives the defaults.
TEST_F(SyncServiceClientTest, EveryAnswerIsTakenAsTheServiceSaidIt) {
    using Call = std::function<std::string()>;
    DocumentSyncConfig& config = config_;
    const SyncServiceClient& client = client_;
    // Each of these lambdas reduces a result to a short text, so that one table can hold successes
    // and failures in a single column.
    const Call handshake = [&] {
        const HandshakeResult result = client.Handshake(config, nullptr);
        return "session=" + result.session_id + " mapping=" + std::to_string(result.field_mapping.size()) +
               " adoption=" + result.adoption_id;
    };
    const Call disconnect = [&] {
        client.Disconnect(config, "");
        // The operation returns nothing, so this word only says that the call came back without
        // throwing.
        return std::string("delivered");
    };
    const Call catalog = [&] {
        client.PublishFieldCatalog(config, "s", {"Channel"});
        return std::string("delivered");
    };
    const Call inventory = [&] {
        client.SendRevisionInventory(config, "s", "ad", "0", {});
        return std::string("delivered");
    };
    const Call observation = [&] {
        const ObservationResult result = client.SendObservation(config, "s", "r", "t", "", "0", {}, {}, {});
        return "run=" + result.sync_run_id + " accepted=" + std::to_string(result.accepted_candidate_count);
    };
    const Call commit = [&] {
        return "errors=" + std::to_string(client.CommitCandidates(config, "s", "r", "t").error_count);
    };
    const Call wait = [&] {
        const ApplyWaitResult result = client.WaitForApply(config, "s", "r", "t", 5);
        return std::string("available=") + (result.apply_available ? "1" : "0") +
               " run=" + result.sync_run_id;
    };
    const Call pull = [&] {
        const ApplyPullResult result = client.PullApplyInstructions(config, "s", "r", "t");
        std::string text = "run=" + result.sync_run_id;
        for (const ApplyInstruction& instruction : result.instructions) {
            // The operation is part of the summary to show its default too: rows whose instruction
            // has no operation of its own expect update_fields, even where a nested object says
            // delete_object.
            text += " " + instruction.instruction_id + "->" + instruction.vectorworks_uid + ":" +
                    instruction.operation;
            // Copied into a std::map to get a fixed order by key, so that Name comes before
            // Purpose in the summary however a StringMap iterates.
            const std::map<std::string, std::string> values(instruction.payload.values.begin(),
                                                            instruction.payload.values.end());
            for (const auto& [field, value] : values) text += " " + field + "=" + value;
        }
        return text;
    };
    const Call ack = [&] {
        const AckResult result = client.AcknowledgeApply(config, R"({"session_id":"s","acks":[]})", "s");
        return "acks=" + std::to_string(result.ack_count) + " errors=" + std::to_string(result.error_count);
    };

    // A complete answer, also used without its last brace and with a second object behind it. In
    // the first variant each member can still be read, yet the call has to fail, because nothing
    // shows that the answer had ended.
    const std::string observed =
        R"({"accepted_candidate_count":1,"candidate_change_count":1,"sync_run_id":"run-2"})";
    // The value "vectorworks_uid" comes before the real member of that name and is followed by
    // "U-OTHER". A plain text search would take U-OTHER as the uid, where the right result is U-1.
    // The row that cuts this text at "]," keeps the whole instruction but loses the end of the
    // list and the run id, and must yield no instruction at all.
    const std::string pulled =
        R"({"instructions":[{"instruction_id":"i-1","operation":"update_fields",)"
        R"("values":{"Name":"vectorworks_uid","Purpose":"U-OTHER"},"vectorworks_uid":"U-1"}],)"
        R"("sync_run_id":"run-9"})";
    const struct {
        const char* endpoint;
        const Call& call;
        int status;
        std::string body;
        // For a row with a misleading member, the outcome names the value at the top level: an
        // answer with accepted_candidate_count 0, and 4 inside "detail", gives "accepted=0".
        std::string outcome;  // the call's summary or its sentence
    } cases[] = {
        // Cut short.
        {"sessions/handshake/", handshake, 200, R"({"session_id":"s-1","field_mapping":{"channel":"Ch)",
         "Could not start synchronization."},
        {"sessions/disconnect/", disconnect, 200, R"({"ok":tr)", "Could not close the sync session."},
        {"fields/catalog/", catalog, 200, R"({"accepted":)", "Could not update the Vectorworks field list."},
        {"revision-adoptions/ad/inventory/", inventory, 200, "{", "Could not send the Vectorworks changes."},
        {"observations/", observation, 200, R"({"sync_run_id":"run-2","candidate_change_count":1,"accep)",
         "Could not send the Vectorworks changes."},
        {"observations/", observation, 200, observed.substr(0, observed.size() - 1),
         "Could not send the Vectorworks changes."},
        {"candidates/commit/", commit, 200, R"({"candidate_count":3,"committed_candidate_count":2,"err)",
         "Could not save the Vectorworks changes."},
        {"apply/wait/", wait, 200, R"({"apply_available":true,"can_ap)",
         "Could not check for shared show changes."},
        {"apply/pull/", pull, 200, pulled.substr(0, pulled.find("],")),
         "Could not download shared show changes."},
        {"apply/ack/", ack, 200, R"({"ack_count":2,"error_co)", "Could not confirm the applied changes."},
        // Followed by more, or no object at all.
        {"observations/", observation, 200, observed + R"({"accepted_candidate_count":0})",
         "Could not send the Vectorworks changes."},
        {"candidates/commit/", commit, 200, "not json at all", "Could not save the Vectorworks changes."},
        // Redirected, or a status below 200: nothing was delivered.
        {"sessions/handshake/", handshake, 302, "", "Could not start synchronization."},
        {"sessions/disconnect/", disconnect, 307, "", "Could not close the sync session."},
        {"fields/catalog/", catalog, 301, "", "Could not update the Vectorworks field list."},
        {"revision-adoptions/ad/inventory/", inventory, 308, "", "Could not send the Vectorworks changes."},
        {"observations/", observation, 302, observed, "Could not send the Vectorworks changes."},
        {"observations/", observation, 307, "", "Could not send the Vectorworks changes."},
        {"candidates/commit/", commit, 303, "{}", "Could not save the Vectorworks changes."},
        {"apply/wait/", wait, 302, "", "Could not check for shared show changes."},
        {"apply/pull/", pull, 307, pulled, "Could not download shared show changes."},
        {"apply/ack/", ack, 302, "{}", "Could not confirm the applied changes."},
        {"apply/ack/", ack, 304, "", "Could not confirm the applied changes."},
        // A member name in a value, or a member of a nested object.
        {"sessions/handshake/", handshake, 200,
         R"({"adoption":{"status":"session_id"},"field_mapping":{"session_id":"forged"},"session_id":"s-1"})",
         "session=s-1 mapping=1 adoption="},
        {"sessions/handshake/", handshake, 200,
         R"({"note":{"adoption":{"adoption_id":"forged"}},"session_id":"s-1"})", "session=s-1 mapping=0 adoption="},
        {"observations/", observation, 200,
         R"({"accepted_candidate_count":0,"note":"sync_run_id","x":"forged","detail":{"accepted_candidate_count":4},)"
         R"("sync_run_id":"run-2"})",
         "run=run-2 accepted=0"},
        {"candidates/commit/", commit, 200, R"({"candidate_count":1,"detail":{"error_count":0},"error_count":1})",
         "errors=1"},
        {"apply/wait/", wait, 200, R"({"apply_available":false,"reason":{"apply_available":true}})",
         "available=0 run="},
        {"apply/pull/", pull, 200, pulled, "run=run-9 i-1->U-1:update_fields Name=vectorworks_uid Purpose=U-OTHER"},
        {"apply/pull/", pull, 200,
         R"({"instructions":[{"instruction_id":"i-1","note":{"operation":"delete_object","values":{"Name":"x"}},)"
         R"("vectorworks_uid":"U-1"}],"note":"sync_run_id","sync_run_id":"run-9"})",
         "run=run-9 i-1->U-1:update_fields"},
        {"apply/pull/", pull, 200,
         R"({"instructions":[{"instruction_id":"i-1","note":"\"patch\":{\"values\":{\"Name\":\"x\"}}",)"
         R"("patch":{"values":{"Color":"R02"}},"vectorworks_uid":"U-1"}]})",
         "run= i-1->U-1:update_fields Color=R02"},
        {"apply/ack/", ack, 200, R"({"ack_count":1,"detail":"error_count","x":5,"error_count":0})",
         "acks=1 errors=0"},
        // Cut before the first byte: an empty answer is whole only as 204
        // (No Content), or as the apply wait's (nothing found, also when
        // all it sent was white space to keep the wait open).
        {"sessions/handshake/", handshake, 200, "", "Could not start synchronization."},
        {"observations/", observation, 200, "", "Could not send the Vectorworks changes."},
        {"candidates/commit/", commit, 200, " \n", "Could not save the Vectorworks changes."},
        {"apply/pull/", pull, 200, "", "Could not download shared show changes."},
        {"apply/ack/", ack, 200, "", "Could not confirm the applied changes."},
        {"fields/catalog/", catalog, 200, "", "Could not update the Vectorworks field list."},
        {"sessions/handshake/", handshake, 204, "", "session= mapping=0 adoption="},
        {"observations/", observation, 204, "", "run= accepted=0"},
        {"revision-adoptions/ad/inventory/", inventory, 204, "", "delivered"},
        {"apply/wait/", wait, 200, "", "available=0 run="},
        {"apply/wait/", wait, 200, "\n\n\n", "available=0 run="},
        {"apply/wait/", wait, 204, "", "available=0 run="},
        // White space around a whole answer, and members missing from it.
        {"apply/wait/", wait, 200, "\r\n \n{\"apply_available\":true}\n\n", "available=1 run="},
        {"candidates/commit/", commit, 200, "{}", "errors=0"},
    };
    for (const auto& c : cases) {
        // The body is part of the trace because several rows share the same endpoint and status.
        SCOPED_TRACE(std::string(c.endpoint) + " " + std::to_string(c.status) + " " + c.body);
        config_.base_url = service_.base_url();
        service_.ClearScripts();
        Answer(c.endpoint, c.status, c.body);
        std::string outcome;
        // ErrorOf does not fit here, as it drops what the call returns, and this table needs
        // either the summary or the sentence.
        try {
            outcome = c.call();
        } catch (const UserFacingSyncError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST_F(SyncServiceClientTest, IdsAreSentAsOnePathSegment) {
    config_.show_id = "../admin?x=1#frag%20/y";
    client_.CommitCandidates(config_, "s", "r", "t");
    // The slash, question mark, equals sign and hash are encoded, so the id can neither add a path
    // segment nor start a query or fragment. A percent sign already in the id is encoded as well:
    // "%20" goes out as "%2520" and decodes to the id as it was given.
    EXPECT_EQ(OnlyRequest().target,
              "/api/integrations/vectorworks/v2/shows/..%2Fadmin%3Fx%3D1%23frag%2520%2Fy/candidates/commit/");
    service_.ClearRequests();

    // Dots normally stay as they are, but a segment of just two dots means the parent directory,
    // so here they are encoded. In the adoption id the dots can stay, because the encoded slashes
    // make the whole id one longer segment.
    config_.show_id = "..";
    client_.SendRevisionInventory(config_, "s", "../../sessions/disconnect", "0", {});
    EXPECT_EQ(OnlyRequest().target,
              "/api/integrations/vectorworks/v2/shows/%2E%2E/revision-adoptions/"
              "..%2F..%2Fsessions%2Fdisconnect/inventory/");
    service_.ClearRequests();

    // Ordinary ids go out unchanged; the base URL is taken verbatim.
    config_.show_id = "Show-1_a.b~C";
    // Encoding applies to the ids only; the slashes in the endpoint argument stay as path
    // separators.
    EXPECT_EQ(BuildShowApiUrl(config_, "apply/ack/"),
              service_.base_url() + "/api/integrations/vectorworks/v2/shows/Show-1_a.b~C/apply/ack/");
    // The slash at the end of the base URL is neither trimmed nor merged, which gives the double
    // slash in the result.
    config_.base_url = "http://127.0.0.1:51000/";
    EXPECT_EQ(BuildShowApiUrl(config_, "observations/"),
              "http://127.0.0.1:51000//api/integrations/vectorworks/v2/shows/Show-1_a.b~C/observations/");
    // Characters outside ASCII are encoded byte by byte, so the two UTF-8 bytes of one letter
    // become two escapes. The dot stays, since the segment does not consist of dots alone.
    EXPECT_EQ(EncodePathSegment("\xC3\xA9 ."), "%C3%A9%20.");
}

TEST_F(SyncServiceClientTest, ShortenedTimeoutsEndACallThatGetsNoAnswer) {
    service_.ScriptEndpoint("apply/wait/", {200, "{}", std::chrono::milliseconds(20000), {}});
    // Only the show-API limits are cut down; the discovery limits stay as in the other tests.
    const SyncServiceClient impatient(ServiceTimeouts{{100, 100, 100, 200}, kPatientDiscovery});

    const auto started = std::chrono::steady_clock::now();
    // A limit that runs out on the client's side is an error with its own sentence, unlike a wait
    // ended by its flag, which returns a result with wait_timed_out set.
    EXPECT_EQ(ErrorOf([&] { impatient.WaitForApply(config_, "s", "r", "apply_wait", 5); }),
              "The connection timed out.");
    // Well below the service's 20 s delay; only a hang would fail this.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace RGSync
