/*
 * Runs the plug-in's client against a reference service living in the same process and compares
 * three views of each exchange: what the client parsed, what the service's show holds, and the
 * text account the service logs. The fixture starts a new service for every test. LearnTwoFixtures
 * then opens a session and commits two fixtures, which must happen before commands can name them.
 * Tests queue commands directly on the show, fetch them over HTTP as instructions, and send back
 * acknowledgements built with the plug-in's own body builder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "reference_service/reference_service.h"
#include "service/apply_ack_body.h"
#include "service/sync_errors.h"
#include "service/sync_service_client.h"
#include "state/connection_blob.h"

// The reference service against the plug-in's own client, over loopback HTTP:
// both sides must speak the same protocol.

namespace RGSync::Reference {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Used for the client's discovery only; calls to the show's API keep kShowApiTimeouts.
constexpr HttpTimeouts kPatientDiscovery{1000, 1000, 2000, 5000};
// The exact text the user gets. It is the same whether the key was wrong or missing; only the
// service's account tells the two apart.
constexpr const char* kApiKeyRejected = "The API key was rejected. Reconnect this document in Rigbinder.";

// The hash is computed last because it is taken from the payload itself: the identity and fields
// have to be in place first.
FixturePayload Payload(const std::string& uid, const std::string& identity, StringMap fields) {
    FixturePayload payload;
    payload.vectorworks_uid = uid;
    payload.rigbinder_fixture_id = identity;
    payload.fields = std::move(fields);
    payload.field_hash = ComputeFieldHash(payload);
    return payload;
}

// Returns the message, so that a refusal can be compared with one line. A call that unexpectedly
// succeeds yields "no error" and fails that comparison. Other kinds of exception are not caught
// here and fail the test by themselves.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const UserFacingSyncError& error) {
        return error.what();
    }
    return "no error";
}

class ReferenceServiceHttpTest : public ::testing::Test {
protected:
    // Settings() is static, so it can be called while the fixture is still being constructed.
    ReferenceServiceHttpTest() : service_(Settings(), log_) {}

    // The show id and key must equal those SetUp writes into config_, otherwise the service
    // refuses the client.
    static ReferenceServiceSettings Settings() {
        ReferenceServiceSettings settings;
        settings.show_id = "show-1";
        settings.api_key = "key-1";
        return settings;
    }

    // The service has to be started before its base URL is read, as the port is chosen at the
    // start.
    void SetUp() override {
        service_.Start(ReferenceService::kAnyPortOutsideDiscoveryRange);
        config_.base_url = service_.base_url();
        config_.show_id = "show-1";
        config_.api_key = "key-1";
        config_.document_guid = "guid-1";
        config_.document_identity = "/shows/demo.vwx";
        config_.vw_version = "2026";
    }

    // A handshake and a committed full observation of two fixtures, as a
    // plug-in's first observing run does them.
    void LearnTwoFixtures() {
        session_ = client_.Handshake(config_, MakeCancellationFlag()).session_id;
        // UUID-A comes without an identity and UUID-B with its own, so later tests can tell an
        // identity given by the show from one kept from the drawing.
        const std::vector<FixturePayload> payloads = {
            Payload("UUID-A", "", {{"Channel", "101"}, {"X Location", "-300"}}),
            Payload("UUID-B", "rb-fx-0002", {{"Channel", "102"}}),
        };
        // The show is empty at this point, so both fixtures are new and both become candidates.
        // The commit names the run id the service answered with.
        const ObservationResult observation = client_.SendObservation(
            config_, session_, "vw_start_1", "start", "full", "1234", payloads, {"UUID-A", "UUID-B"}, {});
        ASSERT_EQ(observation.accepted_candidate_count, 2);
        const CommitResult commit = client_.CommitCandidates(config_, session_, observation.sync_run_id, "start");
        ASSERT_EQ(commit.committed_candidate_count, 2);
    }

    // The order of these members matters. The log writes into account_ and the service is given
    // the log, so they are constructed in this order and destroyed in reverse, the service first.
    std::ostringstream account_;
    EventLog log_{account_};
    ReferenceService service_;
    SyncServiceClient client_{ServiceTimeouts{kShowApiTimeouts, kPatientDiscovery}};
    DocumentSyncConfig config_;
    // Empty until LearnTwoFixtures has made its handshake.
    std::string session_;
};

TEST_F(ReferenceServiceHttpTest, AHandshakeAndAFullObservationTeachTheShowItsFixtures) {
    EXPECT_EQ(ParseConnectionBlob(service_.connection_blob())->base_url, service_.base_url());
    EXPECT_EQ(ParseConnectionBlob(service_.connection_blob())->api_key, "key-1");

    const HandshakeResult handshake = client_.Handshake(config_, MakeCancellationFlag());
    EXPECT_EQ(config_.base_url, service_.base_url()) << "found by discovery on the configured port";
    EXPECT_EQ(handshake.session_id, "session-1");
    // Nothing has been committed for this show yet, so the service asks for everything.
    EXPECT_TRUE(handshake.requires_full_observation);
    EXPECT_EQ(handshake.vw_version, "2026");
    EXPECT_EQ(handshake.field_mapping.at("x_coordinate"), "X Location");
    // Comparing the size with the default mapping shows that no entry was lost or added on the way
    // through the response.
    EXPECT_EQ(handshake.field_mapping.size(), DefaultFieldMapping().size());
    EXPECT_THAT(handshake.known_fields, ::testing::Contains("Channel"));
    EXPECT_FALSE(handshake.has_adoption);

    // Makes a second handshake and stores that session. The session-1 line checked in the account
    // below belongs to the handshake made above.
    LearnTwoFixtures();
    const std::vector<ShowFixture> fixtures = service_.show().Fixtures();
    ASSERT_EQ(fixtures.size(), 2U);
    EXPECT_EQ(fixtures[0].vectorworks_uid, "UUID-A");
    EXPECT_THAT(fixtures[0].fields, ElementsAre(Pair("Channel", "101"), Pair("X Location", "-300")));
    EXPECT_EQ(fixtures[1].rigbinder_fixture_id, "rb-fx-0002");

    // The next run of an unchanged drawing has nothing to commit.
    const ObservationResult again = client_.SendObservation(
        config_, session_, "vw_timer_2", "timer", "delta", "1234",
        {Payload("UUID-A", "", {{"Channel", "101"}, {"X Location", "-300"}}),
         Payload("UUID-B", "rb-fx-0002", {{"Channel", "102"}})},
        {"UUID-A", "UUID-B"}, {});
    EXPECT_EQ(again.accepted_candidate_count, 0);
    EXPECT_FALSE(again.snapshot_changed);

    const std::string account = account_.str();
    EXPECT_THAT(account, HasSubstr("RECV handshake document=guid-1 plugin=0.3.21 -> session=session-1"));
    EXPECT_THAT(account, HasSubstr("RECV observation full fixtures=2 present=2"));
    EXPECT_THAT(account, HasSubstr("RECV commit run=vw_start_1 -> committed=2"));
    EXPECT_THAT(account, HasSubstr("RECV observation delta fixtures=2 present=2 locally_changed=0 trigger=timer"));
}

TEST_F(ReferenceServiceHttpTest, CommandsBecomeInstructionsThePluginParses) {
    LearnTwoFixtures();
    ReferenceShow& show = service_.show();
    // Mixes the ways to name a field: the canonical key channel, the short form x and the
    // Vectorworks name Position. The quotes inside the value check that it survives being written
    // to and parsed from the response.
    ASSERT_TRUE(show.QueueUpdate("1", {{"channel", "7"}, {"x", "100"}, {"Position", "FOH \"1\""}}).instruction);
    ASSERT_TRUE(show.QueueDelete("UUID-B").instruction);
    ASSERT_TRUE(show.QueueCreate("Profile 26", {{"channel", "120"}, {"y", "-50"}}).instruction);

    // Three instructions are already queued, so the wait answers with them instead of running to
    // its limit.
    const ApplyWaitResult wait = client_.WaitForApply(config_, session_, "vw_apply_wait_3", "apply_wait", 5);
    EXPECT_TRUE(wait.apply_available);
    EXPECT_TRUE(wait.can_apply);
    EXPECT_EQ(wait.pending_apply_instruction_count, 3);
    EXPECT_EQ(wait.sync_run_id, "vw_apply_wait_3");

    const ApplyPullResult pull = client_.PullApplyInstructions(config_, session_, "vw_apply_wait_3", "apply_wait");
    EXPECT_EQ(pull.apply_instruction_count, 3);
    EXPECT_EQ(pull.created_instruction_count, 3);
    ASSERT_EQ(pull.instructions.size(), 3U);

    const ApplyInstruction& update = pull.instructions[0];
    EXPECT_EQ(update.instruction_id, "ins-1");
    EXPECT_EQ(update.vectorworks_uid, "UUID-A");
    EXPECT_EQ(update.operation, "update_fields");
    EXPECT_EQ(update.fixture_id, 1);
    // The keys are canonical while the payload's values go by Vectorworks name: x was queued,
    // x_coordinate is the key and X Location the field to be written.
    EXPECT_THAT(update.field_keys, UnorderedElementsAre("channel", "x_coordinate", "position"));
    EXPECT_THAT(update.payload.values,
                UnorderedElementsAre(Pair("Channel", "7"), Pair("X Location", "100"), Pair("Position", "FOH \"1\"")));
    EXPECT_EQ(update.payload.rigbinder_fixture_id, "rb-ref-0001");
    EXPECT_EQ(update.payload.fixture_id, 1);

    const ApplyInstruction& deletion = pull.instructions[1];
    EXPECT_EQ(deletion.operation, "delete_object");
    EXPECT_EQ(deletion.vectorworks_uid, "UUID-B");
    EXPECT_TRUE(deletion.payload.values.empty());

    const ApplyInstruction& creation = pull.instructions[2];
    EXPECT_EQ(creation.operation, "create_object");
    EXPECT_EQ(creation.payload.operation, "create_object");
    EXPECT_EQ(creation.payload.symbol_name, "Profile 26");
    // A placeholder, as the drawing has not given the object a UUID yet. The identity is
    // rb-ref-0002 although this is the third fixture, because UUID-B brought its own and used up
    // no number.
    EXPECT_EQ(creation.vectorworks_uid, "rigbinder-pending-3");
    EXPECT_EQ(creation.payload.rigbinder_fixture_id, "rb-ref-0002");
    EXPECT_THAT(creation.payload.values, UnorderedElementsAre(Pair("Channel", "120"), Pair("Y Location", "-50")));

    // Instructions handed out but not acknowledged are not handed out again by the next pull, even
    // under another run id.
    EXPECT_TRUE(client_.PullApplyInstructions(config_, session_, "vw_apply_wait_4", "apply_wait").instructions.empty());
    EXPECT_THAT(account_.str(), HasSubstr("RECV pull run=vw_apply_wait_3 limit=8 -> instructions=3: ins-1 update_fields #1"));
}

TEST_F(ReferenceServiceHttpTest, AnApplyWaitWakesWhenAnInstructionIsQueued) {
    LearnTwoFixtures();
    ApplyWaitResult wait;
    // The thread writes to wait, which is therefore read only after the join.
    std::thread waiter([&] { wait = client_.WaitForApply(config_, session_, "vw_apply_wait_5", "apply_wait", 5); });
    // The wait counts itself under the show's lock and then waits there.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The command must be queued while the wait is under way, otherwise the test would not show a
    // wake-up. The time limit keeps a wait that never arrives from blocking the test forever.
    while (service_.show().Counters().waits == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(service_.show().QueueDelete("1").instruction);
    waiter.join();
    EXPECT_TRUE(wait.apply_available);
    // Tells a wait that was woken from one that merely ran out.
    EXPECT_FALSE(wait.wait_timed_out);
    EXPECT_EQ(wait.pending_apply_instruction_count, 1);
}

TEST_F(ReferenceServiceHttpTest, TheAcknowledgementBodyOfThePluginIsReadBackPerInstructionAndField) {
    LearnTwoFixtures();
    ReferenceShow& show = service_.show();
    show.QueueUpdate("1", {{"channel", "7"}, {"x", "100"}});
    show.QueueUpdate("2", {{"channel", "8"}});
    show.QueueCreate("Profile 26", {{"channel", "120"}});
    // The pull has to come first: the acknowledgement body is built from the pulled instructions.
    const ApplyPullResult pull = client_.PullApplyInstructions(config_, session_, "vw_focus_gain_6", "focus_gain");
    ASSERT_EQ(pull.instructions.size(), 3U);

    ApplyResult apply;
    InstructionApplyResult partial;
    partial.instruction_id = "ins-1";
    partial.vectorworks_uid = "UUID-A";
    partial.status = InstructionStatus::Partial;
    partial.message = "Some Vectorworks fields were not found or could not be set.";
    // The last member says whether a value was read back. Channel has false, so its empty observed
    // value arrives as no value at all; X Location has true and arrives as "99.5".
    partial.fields = {{"Channel", FieldStatus::Applied, "7", "", "", false},
                      {"X Location", FieldStatus::GeometryNotRetained, "100", "Vectorworks did not retain the requested object geometry.",
                       "99.5", true}};
    // Has no field results of its own, yet the account checked below lists its Channel as
    // deferred.
    InstructionApplyResult deferred;
    deferred.instruction_id = "ins-2";
    deferred.vectorworks_uid = "UUID-B";
    deferred.status = InstructionStatus::Deferred;
    deferred.message = "Yielding to Vectorworks before applying this instruction.";
    InstructionApplyResult created;
    created.instruction_id = "ins-3";
    // Keeps the placeholder UUID the instruction was sent with; the drawing's real UUID travels
    // separately in created_vectorworks_uid.
    created.vectorworks_uid = pull.instructions[2].vectorworks_uid;
    created.created_vectorworks_uid = "UUID-NEW";
    created.status = InstructionStatus::Applied;
    created.creation_verified = true;
    created.fields = {{"Channel", FieldStatus::Applied, "120", "", "120", true}};
    apply.instruction_results = {partial, deferred, created};

    // The body is built with an earlier session's id but delivered with the current one, and must
    // be accepted all the same.
    const std::string body =
        BuildApplyAckBody(config_, "old-session", pull.sync_run_id, "focus_gain", pull.instructions, apply);
    const AckResult ack = client_.AcknowledgeApply(config_, body, session_);
    EXPECT_EQ(ack.ack_count, 3);
    // The two advanced fields are the Channel of ins-1 and the Channel of ins-3. The error is the
    // X Location of ins-1, whose geometry was not retained.
    EXPECT_EQ(ack.advanced_field_count, 2);
    EXPECT_EQ(ack.error_count, 1);

    const std::vector<ShowInstruction> instructions = show.Instructions();
    EXPECT_EQ(instructions[0].state, InstructionState::Acknowledged);
    EXPECT_EQ(instructions[0].status, "partial");
    ASSERT_EQ(instructions[0].field_acks.size(), 2U);
    EXPECT_EQ(instructions[0].field_acks[1].vw_field, "X Location");
    EXPECT_EQ(instructions[0].field_acks[1].status, "error");
    EXPECT_EQ(instructions[0].field_acks[1].observed_value, "99.5");
    EXPECT_EQ(instructions[0].field_acks[0].observed_value, std::nullopt);
    EXPECT_EQ(instructions[1].state, InstructionState::Queued) << "deferred: handed out again";
    EXPECT_EQ(instructions[2].status, "applied");
    EXPECT_EQ(instructions[2].created_vectorworks_uid, "UUID-NEW");

    // A partial instruction still advances the fields that were applied.
    EXPECT_EQ(show.FindFixture("1")->fields.at("Channel"), "7");
    EXPECT_EQ(show.FindFixture("1")->fields.at("X Location"), "-300") << "not retained: the show keeps what it knew";
    // The fixture keeps its number 3 and is now found under the UUID from the drawing instead of
    // the placeholder.
    EXPECT_EQ(show.FindFixture("UUID-NEW")->fixture_id, 3);
    EXPECT_THAT(account_.str(), HasSubstr("ins-2 deferred [Channel deferred] \"Yielding to Vectorworks before "
                                          "applying this instruction.\" (requeued)"));

    // Delivered a second time (the plug-in keeps a body until it is cleared):
    // nothing is taken in twice.
    EXPECT_EQ(client_.AcknowledgeApply(config_, body, session_).ack_count, 0);
    EXPECT_EQ(client_.PullApplyInstructions(config_, session_, "vw_apply_ack_7", "apply_ack").requeued_instruction_count,
              1);
}

TEST_F(ReferenceServiceHttpTest, CallersWithoutTheApiKeyOrForAnotherShowAreRefused) {
    LearnTwoFixtures();
    // Leaves one open instruction, so there is something a refused pull could have taken.
    service_.show().QueueDelete("1");

    // A wrong key, no key, and the right key with a trailing space: keys must match exactly.
    for (const std::string key : {"key-2", "", "key-1 "}) {
        DocumentSyncConfig wrong = config_;
        wrong.api_key = key;
        EXPECT_EQ(ErrorOf([&] { client_.Handshake(wrong, MakeCancellationFlag()); }), kApiKeyRejected) << key;
        EXPECT_EQ(ErrorOf([&] { client_.PullApplyInstructions(wrong, session_, "run", "timer"); }), kApiKeyRejected);
        EXPECT_EQ(ErrorOf([&] { client_.AcknowledgeApply(wrong, "{\"acks\":[]}", session_); }), kApiKeyRejected);
    }
    // Three keys with three calls each make nine refusals.
    EXPECT_EQ(service_.show().Counters().rejected, 9);
    EXPECT_EQ(service_.show().Counters().pulls, 0) << "a refused caller reaches nothing of the show";
    EXPECT_FALSE(service_.show().AllInstructionsAcknowledged());

    // The key is right here and only the show differs, so the user gets another message than for a
    // rejected key.
    DocumentSyncConfig other_show = config_;
    other_show.show_id = "show-2";
    EXPECT_EQ(ErrorOf([&] { client_.Handshake(other_show, MakeCancellationFlag()); }),
              "The linked show is no longer available.");
    EXPECT_THAT(account_.str(), HasSubstr("RECV refused status=401 endpoint=sessions/handshake/ (wrong API key)"));
    EXPECT_THAT(account_.str(), HasSubstr("RECV refused status=401 endpoint=apply/pull/ (no API key)"));
}

}  // namespace
}  // namespace RGSync::Reference
