/*
 * Exercises the show model on its own, without HTTP or the client, by calling it in the order a
 * plug-in and an operator would. Observations only propose candidates; a commit turns them into
 * numbered fixtures. Queued commands become instructions that a pull hands out and an
 * acknowledgement finishes, requeues or has ignored. The tests follow fixtures and instructions
 * through these states, including repeated, late and failed deliveries, and finally check the JSON
 * document made from the show.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "reference_service/show_model.h"
#include "reference_service/show_state_json.h"

namespace RGSync::Reference {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// The third member stays empty, as no test here depends on it.
ObservedObject Object(std::string uid, std::string identity, FieldValues fields) {
    return {std::move(uid), std::move(identity), "", std::move(fields)};
}

// Every object given is also listed as present, so leaving one out reports it as gone and an empty
// list reports an empty drawing. The UUIDs must be collected before the objects are moved into the
// request.
ObservationRequest Observation(std::string run, std::string type, std::vector<ObservedObject> objects) {
    ObservationRequest request;
    request.document_id = "doc-1";
    request.sync_run_id = std::move(run);
    request.observation_type = std::move(type);
    for (const ObservedObject& object : objects) {
        request.present_uids.push_back(object.vectorworks_uid);
    }
    request.objects = std::move(objects);
    return request;
}

// An acknowledgement is recognised as a repeat by its id together with the instruction: several
// instructions share "t:1" in one call below without being duplicates of each other. A creation's
// new UUID is set by the caller.
AckEntry Ack(std::string ack_id, std::string instruction_id, std::string status, std::vector<FieldAck> fields = {}) {
    AckEntry entry;
    entry.acknowledgement_id = std::move(ack_id);
    entry.instruction_id = std::move(instruction_id);
    entry.status = std::move(status);
    entry.fields = std::move(fields);
    return entry;
}

class ReferenceShowTest : public ::testing::Test {
protected:
    // Three fixtures learned from a committed full observation; B carries an
    // identity of its own.
    void LearnBaseline() {
        // The fixtures get the numbers 1, 2 and 3 in this order, and the tests name them by number
        // as well as by UUID.
        show_.Observe(Observation("run-1", "full",
                                  {Object("A", "", {{"Channel", "1"}}), Object("B", "rb-own", {{"Channel", "2"}}),
                                   Object("C", "", {{"Channel", "3"}})}));
        show_.Commit("run-1");
    }

    std::vector<std::string> Uids() const {
        std::vector<std::string> uids;
        for (const ShowFixture& fixture : show_.Fixtures()) {
            uids.push_back(fixture.vectorworks_uid);
        }
        return uids;
    }

    // Reports a refused command with its error, then returns an empty instruction, so that the
    // test can go on without reading an empty optional.
    ShowInstruction Queue(const QueueResult& result) {
        EXPECT_TRUE(result.instruction.has_value()) << result.error;
        return result.instruction.value_or(ShowInstruction{});
    }

    ReferenceShow show_;
};

TEST_F(ReferenceShowTest, AFullObservationBecomesTheShowsFixturesOnlyWhenCommitted) {
    HandshakeRequest handshake;
    handshake.document_id = "doc-1";
    handshake.vw_version = "2026";
    const HandshakeAnswer first = show_.Handshake(handshake);
    EXPECT_EQ(first.session_id, "session-1");
    EXPECT_TRUE(first.requires_full_observation);
    EXPECT_EQ(first.vw_version, "2026");
    EXPECT_EQ(first.field_mapping, DefaultFieldMapping());
    EXPECT_THAT(first.known_fields, ::testing::Contains("X Location"));

    const ObservationAnswer answer = show_.Observe(Observation(
        "run-1", "full",
        {Object("A", "", {{"Channel", "1"}}), Object("B", "rb-own", {{"Channel", "2"}}), Object("C", "", {})}));
    EXPECT_EQ(answer.sync_run_id, "run-1");
    // All three are new to an empty show, C included, although it has no fields.
    EXPECT_EQ(answer.new_count, 3);
    EXPECT_EQ(answer.accepted_candidate_count, 3);
    EXPECT_TRUE(answer.snapshot_changed);
    // The observation alone leaves the show unchanged: no fixtures and no completed sync until the
    // commit.
    EXPECT_THAT(show_.Fixtures(), IsEmpty());
    EXPECT_EQ(show_.Counters().syncs_completed, 0);

    EXPECT_EQ(show_.Commit("run-1").committed_candidate_count, 3);
    const std::vector<ShowFixture> fixtures = show_.Fixtures();
    ASSERT_EQ(fixtures.size(), 3U);
    EXPECT_EQ(fixtures[0].fixture_id, 1);
    EXPECT_EQ(fixtures[0].vectorworks_uid, "A");
    EXPECT_EQ(fixtures[0].rigbinder_fixture_id, "rb-ref-0001");  // given by the show
    EXPECT_THAT(fixtures[0].fields, ElementsAre(Pair("Channel", "1")));
    EXPECT_EQ(fixtures[1].rigbinder_fixture_id, "rb-own");  // kept from the drawing
    EXPECT_EQ(show_.Counters().syncs_completed, 1);
    EXPECT_EQ(show_.Commit("run-1").committed_candidate_count, 0) << "a run commits once";

    // A committed observation is enough to lift the demand for a full one. This call also opens
    // session-2, which is why the next line expects session-3.
    EXPECT_FALSE(show_.Handshake(handshake).requires_full_observation);
    EXPECT_EQ(show_.Handshake(handshake).session_id, "session-3");
}

TEST_F(ReferenceShowTest, LaterObservationsFindChangedNewAndRemovedFixtures) {
    LearnBaseline();
    // Against the baseline, A changes from 1 to 11, B stays the same, D is new and C is missing
    // from the present UUIDs. That makes one changed, one new and one removed, so three
    // candidates; B is none.
    ObservationRequest delta = Observation("run-2", "delta",
                                           {Object("A", "", {{"Channel", "11"}}), Object("B", "rb-own", {{"Channel", "2"}}),
                                            Object("D", "", {{"Channel", "4"}})});
    delta.locally_changed_uids = {"A"};
    const ObservationAnswer answer = show_.Observe(delta);
    EXPECT_EQ(answer.changed_count, 1);
    EXPECT_EQ(answer.new_count, 1);
    EXPECT_EQ(answer.removed_count, 1);
    EXPECT_EQ(answer.accepted_candidate_count, 3);
    show_.Commit("run-2");
    EXPECT_THAT(Uids(), ElementsAre("A", "B", "D"));
    EXPECT_EQ(show_.FindFixture("A")->fields.at("Channel"), "11");
    // C had number 3 and has just left, yet D gets 4.
    EXPECT_EQ(show_.FindFixture("D")->fixture_id, 4) << "numbers are never reused";

    // Nothing changed: nothing to commit, and the sync counts at once.
    const ObservationAnswer unchanged = show_.Observe(delta);
    EXPECT_EQ(unchanged.accepted_candidate_count, 0);
    // Counts the baseline's commit, the commit of run-2 and this observation, which had nothing to
    // commit.
    EXPECT_EQ(show_.Counters().syncs_completed, 3);
}

TEST_F(ReferenceShowTest, CommandsNameFixturesAndFieldsInEveryForm) {
    LearnBaseline();
    // By number, canonical keys and geometry short forms.
    const ShowInstruction by_number = Queue(show_.QueueUpdate("#1", {{"channel", "7"}, {"x", "100"}, {"rot", "90"}}));
    EXPECT_EQ(by_number.operation, "update_fields");
    EXPECT_EQ(by_number.vectorworks_uid, "A");
    EXPECT_EQ(by_number.rigbinder_fixture_id, "rb-ref-0001");
    EXPECT_THAT(by_number.values,
                UnorderedElementsAre(Pair("Channel", "7"), Pair("X Location", "100"), Pair("Rotation", "90")));
    EXPECT_THAT(by_number.field_keys, UnorderedElementsAre("channel", "x_coordinate", "rotation"));

    // By UUID and identity, Vectorworks field names (with or without a key).
    const ShowInstruction by_uid = Queue(show_.QueueUpdate("B", {{"Unit Number", "3"}, {"Wattage Label", "x"}}));
    EXPECT_THAT(by_uid.values, UnorderedElementsAre(Pair("Unit Number", "3"), Pair("Wattage Label", "x")));
    EXPECT_THAT(by_uid.field_keys, ElementsAre("unit_number"));
    EXPECT_EQ(Queue(show_.QueueDelete("rb-own")).vectorworks_uid, "B");

    // Pairs a command that must be refused with the exact error. A refusal returns no instruction.
    struct Refusal {
        std::string fixture;
        std::vector<FieldAssignment> assignments;
        std::string error;
    };
    for (const Refusal& refusal : std::vector<Refusal>{
             {"99", {{"channel", "1"}}, "no fixture 99"},
             {"1", {}, "no field to change"},
             {"1", {{"", "1"}}, "a field name is empty"},
         }) {
        const QueueResult result = show_.QueueUpdate(refusal.fixture, refusal.assignments);
        EXPECT_FALSE(result.instruction.has_value());
        EXPECT_EQ(result.error, refusal.error);
    }

    // A separate show whose mapping leaves x_coordinate empty and lacks y_coordinate altogether.
    // Both count as having no field to write to and are refused alike.
    ReferenceShow without_geometry(FieldValues{{"channel", "Channel"}, {"x_coordinate", ""}});
    EXPECT_EQ(without_geometry.QueueCreate("", {{"x", "1"}}).error,
              "the field mapping has no Vectorworks field for x_coordinate");
    EXPECT_EQ(without_geometry.QueueCreate("", {{"y", "1"}}).error,
              "the field mapping has no Vectorworks field for y_coordinate");
    // The two updates and the deletion queued above; the refused commands left nothing behind.
    EXPECT_THAT(show_.Instructions(), ::testing::SizeIs(3));
}

TEST_F(ReferenceShowTest, ACreatedFixtureTakesTheUuidTheDrawingGaveIt) {
    // The fixture exists in the show from the moment the command is queued, under a placeholder
    // UUID and marked as pending. Until the drawing has the object it cannot be updated, as the
    // refusal below shows.
    const ShowInstruction create = Queue(show_.QueueCreate("Profile 26", {{"channel", "120"}}));
    EXPECT_EQ(create.operation, "create_object");
    EXPECT_EQ(create.symbol_name, "Profile 26");
    EXPECT_EQ(create.vectorworks_uid, "rigbinder-pending-1");
    const std::string identity = create.rigbinder_fixture_id;
    EXPECT_FALSE(identity.empty());
    EXPECT_TRUE(show_.FindFixture("1")->pending_creation);
    EXPECT_EQ(show_.QueueUpdate("1", {{"channel", "5"}}).error, "fixture #1 is not in the drawing yet");

    // An observation that arrives before the acknowledgement already links
    // the new object by its identity instead of learning a second fixture.
    show_.Pull(8);
    // The object arrives under a UUID the show has never seen but with the identity given at
    // creation. The match by identity replaces the placeholder, so a single fixture remains.
    show_.Observe(Observation("run-1", "full", {Object("NEW-UUID", identity, {{"Channel", "120"}})}));
    show_.Commit("run-1");
    EXPECT_THAT(Uids(), ElementsAre("NEW-UUID"));
    EXPECT_FALSE(show_.FindFixture("1")->pending_creation);

    // Arrives after the observation has already linked the object, and must neither add a second
    // fixture nor undo the link.
    AckEntry applied = Ack("t:1", create.instruction_id, "applied", {{"Channel", "applied", "120", "120", ""}});
    applied.created_vectorworks_uid = "NEW-UUID";
    show_.Acknowledge({applied});
    EXPECT_THAT(Uids(), ElementsAre("NEW-UUID"));
    EXPECT_TRUE(show_.AllInstructionsAcknowledged());

    // Without an observation in between, the acknowledgement alone does it.
    const ShowInstruction second = Queue(show_.QueueCreate("", {}));
    AckEntry created = Ack("t:2", second.instruction_id, "applied");
    created.created_vectorworks_uid = "OTHER-UUID";
    show_.Acknowledge({created});
    EXPECT_THAT(Uids(), ElementsAre("NEW-UUID", "OTHER-UUID"));
    EXPECT_FALSE(show_.FindFixture("OTHER-UUID")->pending_creation);
}

// A creation acknowledged with an error names the object it made: the
// fixture is in the drawing once the drawing reports that object (unchanged
// or not), and an error acknowledged later does not take it out again.
TEST_F(ReferenceShowTest, ACreationAcknowledgedWithAnErrorIsInTheDrawingOnceReported) {
    const ShowInstruction create = Queue(show_.QueueCreate("", {}));
    show_.Pull(8);
    // The error does not discard the created UUID: the fixture can be found under it at once, but
    // stays pending because the drawing has not reported the object.
    AckEntry failed = Ack("t:1", create.instruction_id, "error");
    failed.created_vectorworks_uid = "MADE-UUID";
    show_.Acknowledge({failed});
    EXPECT_TRUE(show_.FindFixture("MADE-UUID")->pending_creation);

    // The object is reported without fields, so there is no value to change; being reported is
    // what ends the pending state.
    show_.Observe(Observation("run-1", "full", {Object("MADE-UUID", create.rigbinder_fixture_id, {})}));
    show_.Commit("run-1");
    EXPECT_FALSE(show_.FindFixture("MADE-UUID")->pending_creation);

    // A new acknowledgement id, so that this error is not dropped as a repeat of the first one.
    AckEntry again = Ack("t:2", create.instruction_id, "error");
    again.created_vectorworks_uid = "MADE-UUID";
    show_.Acknowledge({again});
    EXPECT_FALSE(show_.FindFixture("MADE-UUID")->pending_creation);
}

// A creation whose acknowledgement never came, its device reported by the
// drawing: once the fixture leaves the show (deleted by the show, or reported
// gone by the drawing), a lease running out does not hand it out again, which
// would put the fixture back into the drawing.
TEST_F(ReferenceShowTest, ACreationIsWithdrawnWhenItsFixtureLeavesTheShow) {
    // Two creations, one for each way out of the show: the first fixture is deleted by a command,
    // the second disappears from the drawing.
    const ShowInstruction deleted = Queue(show_.QueueCreate("", {}));
    const ShowInstruction gone = Queue(show_.QueueCreate("", {}));
    ASSERT_EQ(show_.Pull(8).instructions.size(), 2U);
    // Links both fixtures to their objects while the creations themselves stay unacknowledged.
    show_.Observe(Observation("run-1", "full",
                              {Object("MADE-1", deleted.rigbinder_fixture_id, {}),
                               Object("MADE-2", gone.rigbinder_fixture_id, {})}));
    show_.Commit("run-1");
    const ShowInstruction deletion = Queue(show_.QueueDelete("MADE-1"));
    ASSERT_EQ(show_.Pull(8).instructions.size(), 1U);
    // The applied deletion takes out MADE-1; the empty full observation that follows takes out
    // MADE-2.
    show_.Acknowledge({Ack("t:1", deletion.instruction_id, "applied")});
    show_.Observe(Observation("run-2", "full", {}));
    show_.Commit("run-2");
    EXPECT_THAT(Uids(), IsEmpty());

    // Does what a lease running out would do. Zero means that neither creation was put back into
    // the queue.
    EXPECT_EQ(show_.RequeueUnacknowledged(), 0);
    EXPECT_THAT(show_.Pull(8).instructions, IsEmpty());
    // Withdrawn instructions no longer count as open, although no acknowledgement ever came for
    // them.
    EXPECT_TRUE(show_.AllInstructionsAcknowledged());
    const std::vector<ShowInstruction> instructions = show_.Instructions();
    EXPECT_EQ(instructions[0].state, InstructionState::Withdrawn);
    EXPECT_EQ(instructions[1].state, InstructionState::Withdrawn);
    // An acknowledgement arriving late changes nothing.
    AckEntry late = Ack("t:2", deleted.instruction_id, "applied");
    late.created_vectorworks_uid = "MADE-1";
    EXPECT_EQ(show_.Acknowledge({late}).outcomes[0].note, "withdrawn");
    EXPECT_THAT(Uids(), IsEmpty());
}

TEST_F(ReferenceShowTest, AcknowledgementsFinishRequeueOrAreIgnored) {
    LearnBaseline();
    const ShowInstruction update = Queue(show_.QueueUpdate("1", {{"channel", "7"}, {"x", "100"}}));
    const ShowInstruction deferred = Queue(show_.QueueUpdate("2", {{"channel", "8"}}));
    const ShowInstruction deletion = Queue(show_.QueueDelete("3"));
    ASSERT_EQ(show_.Pull(8).instructions.size(), 3U);
    // All three are handed out and waiting for their acknowledgement, so a second pull finds
    // nothing.
    EXPECT_THAT(show_.Pull(8).instructions, IsEmpty());

    // One call with four outcomes: partly applied, deferred, applied, and an instruction the show
    // does not know.
    const AckAnswer answer = show_.Acknowledge({
        Ack("t:1", update.instruction_id, "partial",
            {{"Channel", "applied", "7", std::nullopt, ""}, {"X Location", "error", "100", "99.5", "not retained"}}),
        Ack("t:1", deferred.instruction_id, "deferred"),
        Ack("t:1", deletion.instruction_id, "applied"),
        Ack("t:1", "ins-404", "applied"),
    });
    // The unknown instruction is not counted, which leaves three. The only advanced field is A's
    // Channel and the only error is its X Location.
    EXPECT_EQ(answer.ack_count, 3);
    EXPECT_EQ(answer.advanced_field_count, 1);
    EXPECT_EQ(answer.error_count, 1);
    EXPECT_THAT(answer.outcomes, ElementsAre(Field(&AckOutcome::note, ""), Field(&AckOutcome::note, "requeued"),
                                             Field(&AckOutcome::note, ""),
                                             Field(&AckOutcome::note, "unknown instruction")));
    // Only the field that was applied takes its value.
    EXPECT_THAT(show_.FindFixture("A")->fields, ElementsAre(Pair("Channel", "7")));
    // The applied deletion removes C from the show at once, without waiting for an observation.
    EXPECT_EQ(show_.FindFixture("C"), std::nullopt);
    EXPECT_FALSE(show_.AllInstructionsAcknowledged());

    // The deferred instruction is handed out again, as a requeued one.
    const ApplyPullAnswer again = show_.Pull(8);
    ASSERT_EQ(again.instructions.size(), 1U);
    EXPECT_EQ(again.instructions[0].instruction_id, deferred.instruction_id);
    EXPECT_EQ(again.requeued_instruction_count, 1);

    // The same acknowledgement delivered twice changes nothing the second time.
    show_.Acknowledge({Ack("t:2", deferred.instruction_id, "applied", {{"Channel", "applied", "8", "8", ""}})});
    EXPECT_TRUE(show_.AllInstructionsAcknowledged());
    // Replays the earlier deferral after the instruction has finished. Taken at face value it
    // would requeue the instruction and have it applied again.
    const AckAnswer repeated = show_.Acknowledge({Ack("t:1", deferred.instruction_id, "deferred")});
    EXPECT_EQ(repeated.outcomes[0].note, "duplicate");
    EXPECT_TRUE(show_.AllInstructionsAcknowledged());
    EXPECT_THAT(show_.Pull(8).instructions, IsEmpty());
}

TEST_F(ReferenceShowTest, AnApplyWaitEndsWithAnInstructionOrAtShutdown) {
    // An empty show has nothing to offer, so a wait of zero ends at once as timed out.
    EXPECT_TRUE(show_.WaitForApply(std::chrono::milliseconds(0)).wait_timed_out);
    LearnBaseline();
    show_.QueueDelete("1");
    // The long limit is never used up: the queued deletion answers the wait immediately.
    const ApplyWaitAnswer available = show_.WaitForApply(std::chrono::hours(1));
    EXPECT_TRUE(available.apply_available);
    EXPECT_EQ(available.pending_apply_instruction_count, 1);

    // Takes the deletion out of the queue, so that the next wait has nothing to return and can
    // only be ended by the shutdown.
    show_.Pull(8);
    ApplyWaitAnswer ended;
    std::thread waiter([&] { ended = show_.WaitForApply(std::chrono::hours(1)); });
    // May run before or after the thread has begun to wait; the wait must end in both cases, so
    // the test needs no synchronisation here.
    show_.Shutdown();
    waiter.join();
    EXPECT_FALSE(ended.apply_available);
    // A shutdown looks to the caller like a timeout with nothing to apply.
    EXPECT_TRUE(ended.wait_timed_out);
}

TEST_F(ReferenceShowTest, TheStateDocumentHoldsFixturesInstructionsAndCounters) {
    LearnBaseline();
    const ShowInstruction update = Queue(show_.QueueUpdate("1", {{"x", "5"}}));
    show_.Pull(8);
    // The requested "5" and the observed "5.0" differ on purpose. Below, the fixture holds "5.0"
    // while the instruction's values keep the "5" that was asked for.
    show_.Acknowledge({Ack("t:1", update.instruction_id, "applied", {{"X Location", "applied", "5", "5.0", ""}})});

    const nlohmann::json state = ShowStateJson(show_, "show-1");
    EXPECT_EQ(state["show_id"], "show-1");
    ASSERT_EQ(state["fixtures"].size(), 3U);
    EXPECT_EQ(state["fixtures"][0]["vectorworks_uid"], "A");
    EXPECT_EQ(state["fixtures"][0]["fields"]["X Location"], "5.0") << "the observed value wins";
    const nlohmann::json& instruction = state["instructions"][0];
    EXPECT_EQ(instruction["state"], "acknowledged");
    EXPECT_EQ(instruction["status"], "applied");
    EXPECT_EQ(instruction["values"]["X Location"], "5");
    EXPECT_EQ(instruction["fields"][0]["observed_value"], "5.0");
    // The single sync is the baseline's commit; pulling and acknowledging do not count as one.
    EXPECT_EQ(state["counters"]["syncs_completed"], 1);
    EXPECT_EQ(state["counters"]["acks"], 1);
}

}  // namespace
}  // namespace RGSync::Reference
