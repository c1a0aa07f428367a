// Sync runs against the fake desktop service over real loopback HTTP, with the
// real service client on the worker thread: stepped, or (RunOverHttpInFlight,
// where the test acts while a request is under way) a thread per run, as in
// the module.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "state/setting_keys.h"
#include "support/fake_sync_service.h"
#include "sync/controller_harness.h"

namespace RGSync {
namespace {

using nlohmann::json;
using testing::CompleteConfig;
using testing::Device;
using testing::Harness;

// Fixture of every test here, with kWorker choosing how a run's job gets executed. Each test gets
// its own fake service and controller. A test sets up the host, calls Start for the first run,
// scripts answers, calls Run for later ones, then reads the service's request log through
// Endpoints and Body.
template <testing::Worker kWorker>
class RunOverHttpOn : public ::testing::Test {
protected:
    void SetUp() override {
        service.Start();
        config = CompleteConfig(false);
        // The address is read from the service after it has started. The config is only prepared
        // here: it reaches the document when a test stores it, so a test can still store an
        // altered copy.
        config.base_url = service.base_url();
    }

    // The show-API endpoints requested so far ("discovery" for the discovery
    // request), in order.
    std::vector<std::string> Endpoints() const {
        // An empty endpoint yields the common prefix of the show paths. Stripping it turns a
        // request for the observation path into "observations/", the form in which the tests list
        // and script endpoints.
        const std::string show_prefix = FakeSyncService::ShowPath(testing::kShowId, "");
        std::vector<std::string> endpoints;
        for (const auto& request : service.Requests()) {
            if (request.path == FakeSyncService::kDiscoveryPath) {
                endpoints.push_back("discovery");
            } else if (request.path.rfind(show_prefix, 0) == 0) {
                endpoints.push_back(request.path.substr(show_prefix.size()));
            } else {
                // A path outside the show API is kept whole, so an unexpected request shows up in
                // the compared list instead of being lost.
                endpoints.push_back(request.path);
            }
        }
        return endpoints;
    }

    // The body of the last request to an endpoint (null when there was none).
    json Body(const std::string& endpoint) const {
        const std::string path = FakeSyncService::ShowPath(testing::kShowId, endpoint);
        json body;
        for (const auto& request : service.Requests()) {
            // Later matches overwrite earlier ones, which is how the last body wins. With no match
            // the value stays null, and looking up a key in the returned value gives null, so a
            // comparison with expected text fails without throwing.
            if (request.path == path) body = json::parse(request.body);
        }
        return body;
    }

    // Scripts only the body and leaves the other response fields at their defaults. The script
    // answers every further request to the endpoint until another replaces it or ClearScripts
    // removes it.
    void Answer(const std::string& endpoint, const std::string& body) {
        ScriptedResponse response;
        response.body = body;
        service.ScriptEndpoint(endpoint, response);
    }

    // Starts sync and processes the "start" run.
    void Start() {
        // Stores the config first, since StartSync works on the document's stored settings. The
        // request log is not cleared, so afterwards it still holds this run's requests.
        h.StoreConfig(config);
        h.sync().StartSync();
        ASSERT_TRUE(h.WaitForNextResult());
        // The first run has to succeed: CollectRunResult returns false for a failed one. A failed
        // ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(h.sync().CollectRunResult());
    }

    // Runs one trigger to its end, processed.
    void Run(const std::string& trigger) {
        // Cleared before the trigger, so that Endpoints and Body then describe this run alone.
        service.ClearRequests();
        ASSERT_TRUE(h.sync().RequestSync(trigger));
        ASSERT_TRUE(h.WaitForNextResult());
        // The result is not checked, because some tests script an answer that makes the run fail.
        h.sync().CollectRunResult();
    }

    // Members are destroyed in reverse order of declaration, so h goes first. Declared below h,
    // the service would go while a worker could still be sending to it.
    FakeSyncService service;  // outlives the controller, whose worker talks to it
    Harness h{false, kWorker};
    DocumentSyncConfig config;
};

using RunOverHttp = RunOverHttpOn<testing::Worker::Stepped>;
using RunOverHttpInFlight = RunOverHttpOn<testing::Worker::Thread>;

// Four runs in a row, each building on the fixture states the previous one saved: first contact,
// nothing changed, one field changed, one object added.
TEST_F(RunOverHttp, ObservesInFullThenInDeltaAndReportsLocalChanges) {
    h.host.lighting_devices = {Device("u-1", 1), Device("u-2", 2)};
    h.host.all_field_names = {"Channel", "Purpose", "Unit Number"};
    Start();

    EXPECT_EQ(Endpoints(), (std::vector<std::string>{"discovery", "sessions/handshake/", "fields/catalog/",
                                                     "observations/", "apply/pull/"}));
    json observation = Body("observations/");
    EXPECT_EQ(observation["observation_type"], "full") << "no baseline yet";
    EXPECT_EQ(observation["trigger"], "start");
    EXPECT_EQ(observation["session_id"], "fake-session");
    EXPECT_EQ(observation["present_uids"], json::array({"u-1", "u-2"}));
    EXPECT_EQ(observation["locally_changed_uids"], json::array());
    EXPECT_EQ(Body("fields/catalog/")["fields"], json::array({"Channel", "Purpose", "Unit Number"}));
    // The time of sending is stored in seconds; the next run compares its clock with it to decide
    // whether the catalog is due.
    EXPECT_EQ(h.host.settings["known_field_catalog_last_sync_epoch"], std::to_string(h.clock.UnixSeconds()));
    const DocumentSyncConfig stored = h.Stored();
    ASSERT_EQ(stored.fixture_states.size(), 2u);
    EXPECT_EQ(stored.fixture_states.at("u-2").field_hash, "Channel=2;Purpose=Wash;");
    EXPECT_TRUE(h.sync().Schedule().document_ready);

    // Five seconds later the catalog is far from due, and both devices still match their saved
    // states, so the observation shrinks to a delta.
    h.clock.AdvanceSeconds(5);
    Run("timer");
    EXPECT_EQ(Endpoints(),
              (std::vector<std::string>{"discovery", "sessions/handshake/", "observations/", "apply/pull/"}))
        << "the catalog is sent once a week";
    observation = Body("observations/");
    EXPECT_EQ(observation["observation_type"], "delta");
    EXPECT_EQ(observation["trigger"], "timer");

    // Only the fake drawing changes and no edit event is sent. The run itself has to find that u-2
    // no longer matches its saved "Channel=2;Purpose=Wash;".
    h.host.lighting_devices[1].fields["Purpose"] = "Spot";
    Run("timer");
    observation = Body("observations/");
    EXPECT_EQ(observation["trigger"], "vw_edit") << "a run that finds local changes reports them as an edit";
    // The run id keeps the trigger that was asked for, while the trigger field reports what the
    // run found.
    EXPECT_EQ(observation["sync_run_id"], "vw_timer_" + std::to_string(h.clock.UnixSeconds()));
    EXPECT_EQ(observation["locally_changed_uids"], json::array({"u-2"}));
    EXPECT_EQ(observation["observation_type"], "delta");
    EXPECT_EQ(Body("apply/pull/")["trigger"], "vw_edit");

    h.host.lighting_devices.push_back(Device("u-3", 3));
    Run("vw_edit");
    observation = Body("observations/");
    EXPECT_EQ(observation["observation_type"], "full") << "the set of objects changed";
    // A full observation does not mark everything as changed: u-1 and u-2 are unchanged since the
    // last run, so only the new u-3 is listed.
    EXPECT_EQ(observation["locally_changed_uids"], json::array({"u-3"}));
    EXPECT_EQ(h.Stored().fixture_states.size(), 3u);
}

TEST_F(RunOverHttp, NonObservingRunDeliversTheAcknowledgementAndPulls) {
    // The lambda enables a copy, leaving the fixture's config as it was. An enabled document is
    // what lets OnDocumentOpened start a run without StartSync.
    h.StoreConfig([&] {
        DocumentSyncConfig enabled = config;
        enabled.enabled = true;
        return enabled;
    }());
    // The key is derived from the stored config's binding, so the config has to be stored before
    // the key is made.
    const std::string ack_key = MakeBindingSettingKey(h.Stored(), "pending_apply_ack");
    h.host.settings[ack_key] = R"({"client_id":"c","session_id":"old-1","acks":[]})";
    h.host.lighting_devices = {Device("u-1", 1)};

    EXPECT_TRUE(h.sync().OnDocumentOpened());
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(Endpoints(),
              (std::vector<std::string>{"discovery", "sessions/handshake/", "apply/ack/", "apply/pull/"}));
    EXPECT_EQ(Body("apply/ack/")["session_id"], "fake-session") << "sent under the current session";
    // The host was never asked to extract fixtures: this run does not read the drawing at all.
    EXPECT_TRUE(h.host.extractions.empty());
    h.sync().CollectRunResult();
    EXPECT_EQ(h.host.settings[ack_key], "") << "delivered and unchanged: cleared";
}

// A stored acknowledgement the service refuses for good (a client error
// other than 401, 403, 408 and 429) used to be sent first on every run, and
// every run failed before it observed or pulled. It is now dropped with a
// line in the sync log, and the run goes on; a transient refusal keeps it
// for the next run.
TEST_F(RunOverHttp, StoredAcknowledgementRefusedForGoodIsDroppedAndTheRunGoesOn) {
    // A successful first run comes before the cases, so that every later "manual" run would
    // observe if nothing stopped it earlier.
    Start();
    const std::string ack_key = MakeBindingSettingKey(h.Stored(), "pending_apply_ack");
    const std::string body =
        R"({"client_id":"c","session_id":"old-1","sync_run_id":"vw_manual_17","trigger":"manual",)"
        R"("acks":[{"instruction_id":"i-1"},{"instruction_id":"i-2"}]})";
    struct Case {
        int status;
        bool dropped;
    };
    // The dropped statuses come first. The kept ones then fail one after another, with no success
    // between them to reset the failure count.
    const Case cases[] = {{400, true},  {404, true},  {409, true},  {422, true},  {401, false},
                          {403, false}, {408, false}, {429, false}, {500, false}, {503, false}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.status);
        // Put back for each case, because a dropped acknowledgement leaves the setting empty.
        h.host.settings[ack_key] = body;
        h.host.status_messages.clear();
        ScriptedResponse refused;
        refused.status = c.status;
        refused.body = "{}";
        service.ScriptEndpoint("apply/ack/", refused);
        Run("manual");  // bypasses the back-off of the previous case

        const std::vector<std::string> endpoints = Endpoints();
        const bool observed =
            std::find(endpoints.begin(), endpoints.end(), "observations/") != endpoints.end();
        // The acknowledgement goes out before the observation, so a refusal that keeps it ends the
        // run there, and one that drops it lets the run reach "observations/".
        EXPECT_EQ(observed, c.dropped);
        EXPECT_EQ(h.host.settings[ack_key], c.dropped ? "" : body);
        const std::vector<std::string> messages = h.Messages();
        if (c.dropped) {
            // The wording is built from the stored body: "2 applied changes" counts the entries of
            // its acks array, and the run named is its sync_run_id.
            EXPECT_EQ(messages,
                      std::vector<std::string>{
                          "Rigbinder Sync: The sync service rejected the saved confirmation of 2 applied "
                          "changes from sync run vw_manual_17 (HTTP " +
                          std::to_string(c.status) + "), so it was discarded and will not be sent again."});
            EXPECT_EQ(h.sync().Schedule().consecutive_failures, 0);
        } else {
            // Failures add up across the kept cases, so only a lower bound holds for each of them.
            EXPECT_GE(h.sync().Schedule().consecutive_failures, 1);
        }
    }

    // Once the service takes it, the kept body is delivered and cleared.
    service.ClearScripts();
    // The last case, 503, left the body in the settings, and that is the one delivered here.
    Run("manual");
    EXPECT_EQ(Body("apply/ack/")["sync_run_id"], "vw_manual_17");
    EXPECT_EQ(h.host.settings[ack_key], "");
}

TEST_F(RunOverHttp, ApplyWaitPullsOnlyWhenSomethingIsAvailable) {
    Start();
    // The wait ends with nothing available, so the run stops after it without a pull.
    Answer("apply/wait/", R"({"apply_available":false,"can_apply":true,"wait_timed_out":true})");
    Run("apply_wait");
    EXPECT_EQ(Endpoints(), (std::vector<std::string>{"discovery", "sessions/handshake/", "apply/wait/"}));
    EXPECT_EQ(Body("apply/wait/")["timeout_seconds"], 5);
    EXPECT_EQ(h.sync().Schedule().pending_trigger, "apply_wait") << "the long poll goes on";

    // This answer carries a run id, which the pull that follows has to send on: "wait-7" appears
    // in its body below.
    Answer("apply/wait/", R"({"apply_available":true,"can_apply":true,"sync_run_id":"wait-7"})");
    Run("apply_wait");
    EXPECT_EQ(Endpoints(),
              (std::vector<std::string>{"discovery", "sessions/handshake/", "apply/wait/", "apply/pull/"}));
    EXPECT_EQ(Body("apply/pull/")["sync_run_id"], "wait-7");
}

TEST_F(RunOverHttp, CommitsOnlyAcceptedCandidates) {
    // Zero is the edge: the service took the observation but accepted no candidate, so there is
    // nothing to commit.
    for (const int accepted : {0, 2}) {
        SCOPED_TRACE(accepted);
        Start();
        Answer("observations/",
               R"({"sync_run_id":"svc-run","accepted_candidate_count":)" + std::to_string(accepted) + "}");
        Answer("candidates/commit/", R"({"committed_candidate_count":2,"error_count":0})");
        Run("manual");
        const std::vector<std::string> endpoints = Endpoints();
        const bool committed =
            std::find(endpoints.begin(), endpoints.end(), "candidates/commit/") != endpoints.end();
        EXPECT_EQ(committed, accepted > 0);
        if (committed) {
            EXPECT_EQ(Body("candidates/commit/")["sync_run_id"], "svc-run");
            EXPECT_EQ(Body("candidates/commit/")["trigger"], "manual");
        }
        // The pull uses the run id from the observation's answer in both rounds, whether or not a
        // commit came between.
        EXPECT_EQ(Body("apply/pull/")["sync_run_id"], "svc-run");
        // Without this the second round's Start would be answered by the first round's scripts.
        service.ClearScripts();
    }
}

TEST_F(RunOverHttp, FieldCatalogIsDueAfterSevenDays) {
    h.host.all_field_names = {"Channel"};
    Start();
    struct Case {
        int64_t age;
        bool sent;
    };
    // Seven days are 7 * 24 * 3600 = 604800 seconds. One second less is not yet due, and exactly
    // that age is.
    for (const Case c : {Case{604799, false}, Case{604800, true}}) {
        SCOPED_TRACE(c.age);
        const int64_t last = h.clock.UnixSeconds() - c.age;
        // Overwrites the time Start has just stored, which makes the catalog look c.age seconds
        // old without moving the clock.
        h.host.settings["known_field_catalog_last_sync_epoch"] = std::to_string(last);
        Run("timer");
        const std::vector<std::string> endpoints = Endpoints();
        EXPECT_EQ(std::count(endpoints.begin(), endpoints.end(), "fields/catalog/"), c.sent ? 1 : 0);
        // A run that sends the catalog moves the stored time to now; one that does not must leave
        // it alone, or the catalog would never come due.
        EXPECT_EQ(h.host.settings["known_field_catalog_last_sync_epoch"],
                  std::to_string(c.sent ? h.clock.UnixSeconds() : last));
    }
}

TEST_F(RunOverHttp, ChangedFieldMappingSkipsTheObservationAndRefreshes) {
    h.host.lighting_devices = {Device("u-1", 1)};
    Start();
    // This mapping differs from the stored one. An observation made now would have been extracted
    // with the old mapping, so the run leaves it out and only pulls.
    Answer("sessions/handshake/",
           R"({"session_id":"s-2","field_mapping":{"channel":"Channel"},"known_fields":["Channel"]})");
    Run("timer");
    EXPECT_EQ(Endpoints(), (std::vector<std::string>{"discovery", "sessions/handshake/", "apply/pull/"}));
    EXPECT_EQ(h.sync().Schedule().pending_trigger, "field_mapping_refresh");
    EXPECT_EQ(h.Stored().vw_field_mapping, (StringMap{{"channel", "Channel"}}));

    h.sync().OnIdle();  // the refresh: a full observation with the new mapping
    ASSERT_TRUE(h.WaitForNextResult());
    // The scripted handshake is still in force, but its mapping now equals the stored one, so this
    // run does observe.
    EXPECT_EQ(Body("observations/")["observation_type"], "full");
    EXPECT_EQ(Body("observations/")["trigger"], "field_mapping_refresh");
    EXPECT_EQ(h.host.extractions.back().field_mapping, (StringMap{{"channel", "Channel"}}));
}

TEST_F(RunOverHttp, RevisionAdoption) {
    struct Case {
        const char* name;
        const char* handshake;
        std::vector<std::string> endpoints;
        std::vector<std::string> messages;
    };
    // What the adoption asks for decides the run's path. With the inventory required it is sent
    // and nothing is pulled; while applying, the run pulls. Neither case observes.
    const Case cases[] = {
        {"inventory required",
         R"({"session_id":"s","adoption":{"adoption_id":"ad-1","inventory_required":true,"status":"collecting"}})",
         {"discovery", "sessions/handshake/", "revision-adoptions/ad-1/inventory/"},
         {"Rigbinder Sync: Revision inventory is ready for review in Rigbinder."}},
        {"applying",
         R"({"session_id":"s","adoption":{"adoption_id":"ad-1","inventory_required":false,"status":"applying"}})",
         {"discovery", "sessions/handshake/", "apply/pull/"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.host.lighting_devices = {Device("u-1", 1)};
        // Runs with the default handshake, before the adoption is scripted, so the adoption first
        // appears in the "manual" run below.
        Start();
        h.host.status_messages.clear();
        Answer("sessions/handshake/", c.handshake);
        Run("manual");
        EXPECT_EQ(Endpoints(), c.endpoints);
        EXPECT_EQ(h.Messages(), c.messages);
        EXPECT_TRUE(h.sync().Schedule().adoption_in_progress);
        if (std::string(c.name) == "inventory required") {
            const json inventory = Body("revision-adoptions/ad-1/inventory/");
            ASSERT_EQ(inventory["objects"].size(), 1u);
            EXPECT_EQ(inventory["objects"][0]["vectorworks_uid"], "u-1");
        }
        // The next case's Start needs the default handshake again, without this case's adoption.
        service.ClearScripts();
    }
}

TEST_F(RunOverHttpInFlight, StopDuringTheObservationRequestEndsSilently) {
    Start();
    testing::Signal observing;
    ScriptedResponse slow;
    // Holds the answer back so that StopSync, called once the request has arrived, comes while the
    // run is still waiting for it.
    slow.delay = std::chrono::milliseconds(200);
    slow.on_request = [&](const RecordedRequest&) { observing.Notify(); };
    service.ScriptEndpoint("observations/", slow);
    h.host.status_messages.clear();

    service.ClearRequests();
    ASSERT_TRUE(h.sync().RequestSync("manual"));
    // Waiting for the request itself pins the moment: a stop before it could end the run without
    // any observation being sent.
    ASSERT_TRUE(observing.WaitFor(1));
    h.sync().StopSync();
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().OnIdle();

    // Nothing but the stop is reported: a run that was told to stop does not count as a failure.
    EXPECT_EQ(h.Messages(), std::vector<std::string>{"Rigbinder Sync stopped."});
    const std::vector<std::string> endpoints = Endpoints();
    EXPECT_EQ(std::count(endpoints.begin(), endpoints.end(), "apply/pull/"), 0)
        << "the run stopped after the request";
    // The disconnect is waited for separately, since the end of the run does not show that it has
    // been sent.
    ASSERT_TRUE(h.disconnects.WaitFor(1));
    EXPECT_EQ(h.disconnects.Sent()[0].reason, "stopped");
}

// An edit ends the apply wait in flight: the run finishes as one whose wait
// timed out with nothing to pull, and the edit's run starts at the next tick.
// A stop in the same place still ends the run silently.
TEST_F(RunOverHttpInFlight, AnEditEndsTheApplyWaitInFlight) {
    Start();
    h.host.lighting_devices = {Device("u-1", 1)};
    // Saves the state of u-1, so that the later change to "Spot" is found as a local edit of a
    // known object.
    Run("manual");  // the baseline
    ASSERT_TRUE(h.sync().Schedule().document_ready);

    testing::Signal waiting;
    ScriptedResponse held;
    // The answer would announce something to pull. That no pull follows the wait therefore shows
    // that the request was cut short, not answered.
    held.body = R"({"apply_available":true,"can_apply":true})";
    // Far longer than the test should take: the run can only finish promptly if the edit ends the
    // request.
    held.delay = std::chrono::seconds(60);
    held.on_request = [&](const RecordedRequest&) { waiting.Notify(); };
    service.ScriptEndpoint("apply/wait/", held);
    h.host.status_messages.clear();

    service.ClearRequests();
    ASSERT_TRUE(h.sync().RequestSync("apply_wait"));
    ASSERT_TRUE(waiting.WaitFor(1));
    // The drawing has to differ before the event is sent, as the edit's run compares the devices
    // with their saved states.
    h.host.lighting_devices = {Device("u-1", 1, "Spot")};
    h.sync().OnDrawingEdited("");
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().OnIdle();  // processes the ended wait and starts the edit's run
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().OnIdle();

    EXPECT_TRUE(h.Messages().empty()) << "the ended wait is no failure";
    const std::vector<std::string> endpoints = Endpoints();
    // The log was cleared once, before the wait, so it holds both runs: three requests of the
    // ended wait, then four of the edit's run.
    EXPECT_EQ(endpoints,
              (std::vector<std::string>{"discovery", "sessions/handshake/", "apply/wait/", "discovery",
                                        "sessions/handshake/", "observations/", "apply/pull/"}))
        << "the ended wait pulls nothing; the edit's run observes";
    EXPECT_EQ(Body("observations/")["locally_changed_uids"], json::array({"u-1"}));
    EXPECT_FALSE(h.sync().Schedule().local_edits_pending);

    // A stop during the wait ends the request as well, as a stopped run.
    service.ClearRequests();
    ASSERT_TRUE(h.sync().RequestSync("apply_wait"));
    // The signal counts over the whole test. The first wait was notification 1, so 2 means that
    // the second wait has reached the service.
    ASSERT_TRUE(waiting.WaitFor(2));
    h.sync().StopSync();
    ASSERT_TRUE(h.WaitForNextResult());
    h.sync().OnIdle();
    EXPECT_EQ(h.Messages(), std::vector<std::string>{"Rigbinder Sync stopped."});
}

TEST_F(RunOverHttp, ServiceErrorIsShownWithItsBackOff) {
    Start();
    h.host.status_messages.clear();
    ScriptedResponse unavailable;
    unavailable.status = 503;
    service.ScriptEndpoint("observations/", unavailable);
    // The first failure after a success opens the shortest back-off window, hence the 15 seconds
    // in the message.
    Run("manual");
    EXPECT_EQ(h.Messages(),
              std::vector<std::string>{
                  "Rigbinder Sync: The sync service is temporarily unavailable. Retrying in 15 seconds."});
}

// One whole cycle: start, handshake, observation, commit, pull, apply through
// the host, acknowledgement stored, delivered by the next run under that
// run's session, fixture states saved.
TEST_F(RunOverHttp, WholeCycle) {
    h.host.lighting_devices = {Device("u-1", 1)};
    // Prepares what the fake host will report once it is asked to apply: ins-1 applied, with 42
    // read back from the field. The acknowledgement is built from this.
    InstructionApplyResult applied = testing::Outcome("ins-1", "u-1", "applied");
    FieldApplyResult field;
    field.vw_field = "Channel";
    field.status = FieldStatus::Applied;
    field.value = "42";
    field.observed_value = "42";
    field.has_observed_value = true;
    applied.fields = {field};
    h.host.apply_result.instruction_results = {applied};

    // The same mapping is stored in the document below. A differing one would make the run skip
    // its observation, and the cycle would not get as far as the commit.
    Answer("sessions/handshake/", R"({"session_id":"session-A","field_mapping":{"channel":"Channel"}})");
    Answer("observations/", R"({"sync_run_id":"run-A","accepted_candidate_count":1,"conflict_count":0})");
    Answer("candidates/commit/", R"({"committed_candidate_count":1,"error_count":0})");
    // The values are keyed by the drawing's field name, "Channel", while field_keys holds the
    // canonical "channel". The mapping joins the two, giving the payload {"channel": "42"} checked
    // below.
    Answer("apply/pull/", R"({"sync_run_id":"run-A","instructions":[{"instruction_id":"ins-1",)"
                          R"("vectorworks_uid":"u-1","operation":"update_fields","fixture_id":12,)"
                          R"("field_keys":["channel"],"values":{"Channel":"42"}}]})");
    h.StoreConfig([&] {
        DocumentSyncConfig mapped = config;
        mapped.vw_field_mapping = {{"channel", "Channel"}};
        return mapped;
    }());

    h.sync().StartSync();
    ASSERT_TRUE(h.WaitForNextResult());
    EXPECT_EQ(Endpoints(), (std::vector<std::string>{"discovery", "sessions/handshake/", "observations/",
                                                     "candidates/commit/", "apply/pull/"}));
    EXPECT_EQ(Body("candidates/commit/")["sync_run_id"], "run-A");
    // Collecting hands the pulled instructions to the host, so the apply calls can be checked only
    // after this line.
    ASSERT_TRUE(h.sync().CollectRunResult());

    // Applied on the main thread with the canonical keys resolved.
    ASSERT_EQ(h.host.apply_calls.size(), 1u);
    const FixturePayload& applied_payload = h.host.apply_calls[0][0];
    EXPECT_EQ(applied_payload.instruction_id, "ins-1");
    EXPECT_EQ(applied_payload.canonical_values, (StringMap{{"channel", "42"}}));
    EXPECT_EQ(applied_payload.canonical_field_mapping, (StringMap{{"channel", "Channel"}}));

    const DocumentSyncConfig stored = h.Stored();
    EXPECT_TRUE(stored.enabled);
    ASSERT_EQ(stored.fixture_states.count("u-1"), 1u);
    // The saved state has channel 1, as the run observed it, not the 42 that was applied
    // afterwards.
    EXPECT_EQ(stored.fixture_states.at("u-1").channel, 1);
    const std::string ack_key = MakeBindingSettingKey(stored, "pending_apply_ack");
    const json stored_ack = json::parse(h.host.settings.at(ack_key));
    EXPECT_EQ(stored_ack["session_id"], "session-A");
    EXPECT_EQ(stored_ack["sync_run_id"], "run-A");
    // The fixture id 12 comes from the pulled instruction, and the observed value from the host's
    // result.
    EXPECT_EQ(stored_ack["acks"][0]["fixture_id"], 12);
    EXPECT_EQ(stored_ack["acks"][0]["fields"][0]["observed_value"], "42");
    // Storing the acknowledgement also queues a run to deliver it, so it does not wait for the
    // timer.
    EXPECT_EQ(h.sync().Schedule().pending_trigger, "apply_ack");
    EXPECT_EQ(h.Messages(), std::vector<std::string>{"Rigbinder Sync started."});

    // The next idle tick delivers it in a new session.
    service.ClearRequests();
    Answer("sessions/handshake/", R"({"session_id":"session-B","field_mapping":{"channel":"Channel"}})");
    // Replaces the earlier script, which would hand out ins-1 a second time.
    Answer("apply/pull/", R"({"instructions":[]})");
    h.sync().OnIdle();
    ASSERT_TRUE(h.WaitForNextResult());
    // (The same tick may already have started the next, "apply_wait", run.)
    const std::vector<std::string> endpoints = Endpoints();
    // Checked first, as the comparison below takes four elements from the front of the list.
    ASSERT_GE(endpoints.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(endpoints.begin(), endpoints.begin() + 4),
              (std::vector<std::string>{"discovery", "sessions/handshake/", "apply/ack/", "apply/pull/"}));
    json delivered = Body("apply/ack/");
    EXPECT_EQ(delivered["session_id"], "session-B");
    // The session is the one field allowed to differ. With the old one put back, the whole body
    // can be compared with the stored one.
    delivered["session_id"] = "session-A";
    EXPECT_EQ(delivered, stored_ack) << "otherwise sent as stored";
    EXPECT_EQ(Body("apply/pull/")["trigger"], "apply_ack");
    h.sync().CollectRunResult();
    // The setting is emptied, not removed: at() would throw if the key were gone.
    EXPECT_EQ(h.host.settings.at(ack_key), "") << "delivered: the queue is empty";
}

}  // namespace
}  // namespace RGSync

namespace RGSync {
namespace {

// The baseline observation answered with 503, over and over, driven the way
// the host drives the plug-in (menu command, document events, idle ticks,
// unload): every failure must end as the retry message, never escape.
TEST_F(RunOverHttp, BaselineObservationRefusedWith503EndsAsTheRetryMessageEveryTime) {
    ScriptedResponse unavailable;
    unavailable.status = 503;
    unavailable.body = "{}";
    service.ScriptEndpoint("observations/", unavailable);
    const std::string expected =
        "Rigbinder Sync: The sync service is temporarily unavailable. Retrying in 15 seconds.";
    // Repeated because the threads interleave differently from round to round, and one pass could
    // miss a bad order.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Each round has its own controller, on real threads although the fixture's is stepped. It
        // is destroyed at the end of the round, while the shared service still answers.
        Harness local{false, testing::Worker::Thread};
        local.StoreConfig(config);
        local.sync().StartSync();
        // Comes straight after StartSync, so its run may be requested while the start run is still
        // in flight.
        local.sync().OnDocumentOpened();
        const auto shown = [&] {
            const std::vector<std::string> messages = local.Messages();
            // Looks through all messages, not just the last: a run that passes the back-off window
            // can fail again and add a message with a longer delay.
            return std::find(messages.begin(), messages.end(), expected) != messages.end();
        };
        // Real time bounds the loop, since the harness clock does not move by itself. If the
        // message never comes, the loop ends and the check below fails instead of hanging.
        const auto give_up = std::chrono::steady_clock::now() + testing::kWaitBound;
        while (!shown() && std::chrono::steady_clock::now() < give_up) local.sync().OnIdle();
        EXPECT_TRUE(shown());
        // Unloading right after: the runs still in flight are stopped and joined.
    }
}

}  // namespace
}  // namespace RGSync
