#include "simulation.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "checked_host.h"
#include "host/vw2026/vw2026_host_adapter.h"
#include "log/sync_log.h"
#include "sdk/current_host.h"
#include "seeded_random.h"
#include "sim/sim_vectorworks.h"
#include "simulated_service.h"
#include "state/connection_blob.h"
#include "state/document_sync_config_store.h"
#include "stepped_executor.h"
#include "support/manual_sync_clock.h"
#include "sync/sync_controller.h"

namespace RGSyncSim {
namespace {

using RGSync::Reference::InstructionState;

constexpr const char* kShowId = "show-sim";
constexpr const char* kApiKey = "key-sim";
constexpr const char* kDrawingPath = "/sim/rig.json";
// The text fields both sides edit.
const std::vector<std::string> kEditedFields = {"Purpose", "Color", "Position", "Gobo 1"};

std::tm FixedLocalTime() {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mday = 1;
    return time;
}

// A small rig: a design layer, a symbol and a few Lighting Devices.
void BuildRig(VWSim::SimVectorworks& sim, SeededRandom& random) {
    sim.AddSymbolDefinition("Spot", {{{-1, -1, 0}, {1, 1, 2}}});
    sim.NewLightingDeviceTemplate().parameters = {{"Symbol Name", "Spot"}, {"Channel", ""},  {"Purpose", ""},
                                                  {"Color", ""},           {"Position", ""}, {"Gobo 1", ""}};
    const uint64_t count = 2 + random.Below(5);
    for (uint64_t i = 0; i < count; ++i) {
        VWSim::LightingDeviceSpec spec;
        spec.uuid = "U-" + std::to_string(i + 1);
        spec.placement = {static_cast<double>(i) * 100.0, 0.0, 500.0, 0.0};
        spec.parameters = {{"Symbol Name", "Spot"}, {"Channel", std::to_string(101 + i)},
                           {"Purpose", "Front"},    {"Color", "R02"},
                           {"Position", "FOH"},     {"Gobo 1", ""}};
        sim.AddLightingDevice(spec);
    }
}

VWSim::FieldFault FieldFault(VWSim::FieldFaultKind kind, const std::string& field) {
    VWSim::FieldFault fault;
    fault.kind = kind;
    fault.field = field;
    return fault;
}

class World {
public:
    World(uint64_t seed, const SimulationOptions& options)
        : options_(options), random_(seed), service_(seed, kShowId, kApiKey) {
        main_thread_ = std::this_thread::get_id();
        service_.SetMainThread(main_thread_);
        BuildRig(sim_, random_);
        // The drawing gets a location, so that its settings have a key of
        // their own; nothing is written to disk.
        const std::string text = sim_.DrawingText();
        const VWSim::DocumentId untitled = sim_.ActiveDocument();
        document_ = sim_.OpenDrawingText(text, kDrawingPath);
        sim_.CloseDocument(untitled);

        RGSync::SyncControllerOptions controller_options;
        controller_options.clock = &clock_;
        controller_options.executor = executor_;
        controller_options.run_steps = [this](RGSync::SyncRunResult& result) { WorkerSteps(result); };
        controller_options.disconnect = [this](const RGSync::DocumentSyncConfig&, const std::string&) {
            std::lock_guard<std::mutex> lock(worker_mutex_);
            ++disconnects_;
        };
        controller_ = std::make_unique<RGSync::SyncController>(host_, std::move(controller_options));
    }

    ~World() {
        // The controller joins its job through the executor (running it to
        // its end) before anything the job uses goes.
        controller_.reset();
    }

    SimulationOutcome Run() {
        Call("OnDocumentOpened", [this] { controller_->OnDocumentOpened(); });
        Start();
        for (step_ = 1; step_ <= options_.steps && outcome_.passed; ++step_) {
            service_.SetFaultPercent(fault_percent_);
            WorkloadStep();
            CheckAfterStep();
        }
        if (outcome_.passed) Settle();
        if (outcome_.passed) CheckAtEnd();
        outcome_.requests = service_.Calls();
        return outcome_;
    }

private:
    // ---- the worker side (runs on the job's thread) ----

    void WorkerSteps(RGSync::SyncRunResult& result) {
        const RGSync::HttpTransport service = service_.Transport();
        RGSync::HttpTransport paused = [this, service](std::string_view method, std::string_view url,
                                                       std::string_view api_key, std::string_view body,
                                                       const RGSync::HttpTimeouts& timeouts,
                                                       const RGSync::CancellationFlag& cancellation) {
            executor_->Pause();
            return service(method, url, api_key, body, timeouts, cancellation);
        };
        const RGSync::SyncServiceClient client(std::move(paused), RGSync::ServiceTimeouts{},
                                               result.input.cancellation_flag);
        RGSync::PerformSyncRunSteps(result, client);
        {
            std::lock_guard<std::mutex> lock(worker_mutex_);
            ++outcome_runs_;
            for (const RGSync::ApplyInstruction& instruction : result.instructions) {
                pulled_generation_[instruction.instruction_id] = result.input.cancel_generation;
                last_pulled_at_[instruction.instruction_id] = change_counter_;
            }
        }
        // One more stop before the result is posted: a Stop here must keep
        // the pulled instructions out of the drawing.
        executor_->Pause();
    }

    // ---- the main thread ----

    void Trace(const std::string& line) {
        if (options_.trace != nullptr) *options_.trace << line << '\n';
    }

    void FlushServiceTrace() {
        for (const std::string& line : service_.TakeTrace()) Trace(line);
    }

    void Fail(const std::string& what) {
        if (!outcome_.passed) return;
        outcome_.passed = false;
        outcome_.failure = "step " + std::to_string(step_) + ": " + what;
        Trace("FAILED " + outcome_.failure);
    }

    // A host callback: nothing may come out of it.
    void Call(const std::string& name, const std::function<void()>& callback) {
        try {
            callback();
        } catch (const std::exception& error) {
            Fail("exception out of " + name + ": " + error.what());
        } catch (...) {
            Fail("exception out of " + name);
        }
        FlushServiceTrace();
    }

    void Start() {
        const RGSync::DocumentSyncConfig stored = RGSync::LoadDocumentSyncConfig(adapter_);
        if (!RGSync::HasCompleteConnection(stored)) {
            sim_.ScriptDialogAnswer(VWSim::DialogAnswer::OkWithText(
                RGSync::EncodeConnectionBlob(service_.BaseUrl(), kShowId, kApiKey)));
        }
        Call("StartSync", [this] { controller_->StartSync(); });
    }

    void Tick(int64_t milliseconds) {
        clock_.Advance(std::chrono::milliseconds(milliseconds));
        sim_.Idle();
        Call("OnIdle", [this] { controller_->OnIdle(); });
    }

    void AdvanceWorker() {
        if (!executor_->HasJob()) return;
        executor_->Advance();
        FlushServiceTrace();
    }

    std::vector<VWSdk::ObjectHandle> Devices() { return sim_.LightingDevices(); }

    std::string UuidOf(VWSdk::ObjectHandle device) {
        return sim_.Objects().GetObjectUuid(device).value_or(std::string());
    }

    std::string NextValue() { return "v" + std::to_string(++value_counter_); }

    void UserEdit() {
        const std::vector<VWSdk::ObjectHandle> devices = Devices();
        if (devices.empty()) return;
        const VWSdk::ObjectHandle device = devices[random_.Below(devices.size())];
        const std::string& field = kEditedFields[random_.Below(kEditedFields.size())];
        const std::string value = NextValue();
        const std::string uid = UuidOf(device);
        // The user's own edit is not subject to the faults meant for the
        // plug-in's writes.
        const VWSim::SimFaults faults = std::exchange(sim_.Faults(), VWSim::SimFaults{});
        sim_.Records().WriteParameter(device, field, value);
        sim_.Faults() = faults;
        last_change_[{uid, field}] = {Side::User, value, ++change_counter_};
        Trace("user edits " + uid + " " + field + "=" + value);
        Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
    }

    void UserAdds() {
        VWSim::LightingDeviceSpec spec;
        spec.uuid = "U-new-" + std::to_string(++added_counter_);
        spec.parameters = {{"Symbol Name", "Spot"},  {"Channel", std::to_string(200 + added_counter_)},
                           {"Purpose", NextValue()}, {"Color", ""},
                           {"Position", ""},         {"Gobo 1", ""}};
        sim_.AddLightingDevice(spec);
        Trace("user adds " + spec.uuid);
        Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
    }

    void UserDeletes() {
        const std::vector<VWSdk::ObjectHandle> devices = Devices();
        if (devices.size() <= 1) return;
        const VWSdk::ObjectHandle device = devices[random_.Below(devices.size())];
        Trace("user deletes " + UuidOf(device));
        sim_.Objects().DeleteObject(device);
        Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
    }

    std::vector<RGSync::Reference::ShowFixture> KnownFixtures() {
        std::vector<RGSync::Reference::ShowFixture> fixtures = service_.Show().Fixtures();
        std::erase_if(fixtures, [](const auto& fixture) { return fixture.pending_creation; });
        return fixtures;
    }

    void ShowUpdates() {
        const auto fixtures = KnownFixtures();
        if (fixtures.empty()) return;
        const auto& fixture = fixtures[random_.Below(fixtures.size())];
        const std::string& field = kEditedFields[random_.Below(kEditedFields.size())];
        const std::string value = NextValue();
        const auto queued = service_.Show().QueueUpdate(fixture.vectorworks_uid, {{field, value}});
        if (!queued.instruction) return;
        last_change_[{fixture.vectorworks_uid, field}] = {Side::Show, value, ++change_counter_};
        Trace("show updates " + fixture.vectorworks_uid + " " + field + "=" + value);
    }

    void ShowCreates() {
        const auto queued = service_.Show().QueueCreate("Spot", {{"Purpose", NextValue()}});
        Trace("show creates a fixture" +
              std::string(queued.instruction ? "" : " (refused: " + queued.error + ")"));
    }

    void ShowDeletes() {
        const auto fixtures = KnownFixtures();
        if (fixtures.size() <= 1) return;
        const auto& fixture = fixtures[random_.Below(fixtures.size())];
        service_.Show().QueueDelete(fixture.vectorworks_uid);
        Trace("show deletes " + fixture.vectorworks_uid);
    }

    void CloseAndReopen() {
        const std::string text = sim_.DrawingText();
        Trace("document closed and reopened");
        Call("OnDocumentClosed", [this] { controller_->OnDocumentClosed(); });
        sim_.CloseDocument(document_);
        Tick(100);
        document_ = sim_.OpenDrawingText(text, kDrawingPath);
        Call("OnDocumentOpened", [this] { controller_->OnDocumentOpened(); });
    }

    void ToggleHostFault() {
        VWSim::SimFaults& faults = sim_.Faults();
        faults = VWSim::SimFaults{};
        if (fault_percent_ == 0) return;
        switch (random_.Below(5)) {
            case 0:
                faults.field_faults.push_back(FieldFault(VWSim::FieldFaultKind::ThrowOnWrite,
                                                         kEditedFields[random_.Below(kEditedFields.size())]));
                Trace("host fault: field writes refused");
                break;
            case 1:
                faults.field_faults.push_back(FieldFault(VWSim::FieldFaultKind::IgnoreWrite, "Purpose"));
                Trace("host fault: Purpose writes ignored");
                break;
            case 2:
                faults.device_data_refuses_commit = true;
                Trace("host fault: device data commit refused");
                break;
            case 3:
                faults.geometry_delay_ticks = static_cast<int>(1 + random_.Below(4));
                Trace("host fault: late geometry");
                break;
            default:
                Trace("host faults cleared");
                break;
        }
    }

    void WorkloadStep() {
        const uint64_t pick = random_.Below(100);
        Trace("-- step " + std::to_string(step_));
        if (pick < 28) {
            Tick(static_cast<int64_t>(random_.Below(8000)));
        } else if (pick < 52) {
            AdvanceWorker();
        } else if (pick < 62) {
            UserEdit();
        } else if (pick < 65) {
            UserAdds();
        } else if (pick < 67) {
            UserDeletes();
        } else if (pick < 75) {
            ShowUpdates();
        } else if (pick < 77) {
            ShowCreates();
        } else if (pick < 79) {
            ShowDeletes();
        } else if (pick < 82) {
            Trace("user stops sync");
            Call("StopSync", [this] { controller_->StopSync(); });
        } else if (pick < 86) {
            Trace("user starts sync");
            Start();
        } else if (pick < 87) {
            Trace("user resets the configuration");
            Call("ResetSync", [this] { controller_->ResetSync(); });
        } else if (pick < 89) {
            CloseAndReopen();
        } else if (pick < 92) {
            const bool gained = random_.Percent(50);
            Trace(gained ? "focus gained" : "focus lost");
            Call("Focus",
                 [this, gained] { gained ? controller_->OnFocusGained() : controller_->OnFocusLost(); });
        } else if (pick < 96) {
            ToggleHostFault();
        } else {
            fault_percent_ = static_cast<uint32_t>(random_.Below(40));
            Trace("transport faults now " + std::to_string(fault_percent_) + "%");
        }
    }

    // ---- checks ----

    void CheckApplyBatch(const std::vector<RGSync::FixturePayload>& payloads) {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        for (const RGSync::FixturePayload& payload : payloads) {
            const auto pulled = pulled_generation_.find(payload.instruction_id);
            if (pulled != pulled_generation_.end() && pulled->second != controller_->CancelGeneration()) {
                Fail("instruction " + payload.instruction_id + " of a stopped run reached the drawing");
            }
        }
    }

    // What the apply reports as applied is what the drawing holds.
    void CheckAppliedValues(const RGSync::ApplyResult& result) {
        // Only the last word of the batch on each device and field counts: a
        // later instruction of the same batch may change or delete it again.
        struct Claim {
            std::string instruction_id;
            std::string value;
        };
        std::map<std::pair<std::string, std::string>, Claim> claims;
        std::set<std::string> touched_later;
        for (auto entry = result.instruction_results.rbegin(); entry != result.instruction_results.rend();
             ++entry) {
            const bool created = !entry->created_vectorworks_uid.empty();
            const std::string& uid = created ? entry->created_vectorworks_uid : entry->vectorworks_uid;
            // A creation still waiting for its geometry has written its
            // fields but not read them back yet: its "applied" fields are
            // verified by the re-check that completes it, not claimed now.
            const bool skip = entry->status == "pending_geometry";
            for (const RGSync::FieldApplyResult& field : entry->fields) {
                if (skip || field.status != "applied" ||
                    touched_later.contains(uid + "\n" + field.vw_field) ||
                    std::find(kEditedFields.begin(), kEditedFields.end(), field.vw_field) ==
                        kEditedFields.end()) {
                    continue;
                }
                claims.try_emplace({uid, field.vw_field},
                                   Claim{entry->instruction_id,
                                         field.has_observed_value ? field.observed_value : field.value});
            }
            for (const RGSync::FieldApplyResult& field : entry->fields)
                touched_later.insert(uid + "\n" + field.vw_field);
            if (entry->status != "applied" && entry->status != "already_current" &&
                entry->status != "partial") {
                for (const std::string& field : kEditedFields) touched_later.insert(uid + "\n" + field);
            }
        }
        for (const auto& [key, claim] : claims) {
            const VWSdk::ObjectHandle device = sim_.Objects().FindObjectByUuid(key.first);
            if (device == VWSdk::kNoObject) continue;  // deleted later in the batch
            const std::string drawn = DrawingValue(device, key.second);
            if (drawn != claim.value) {
                Fail("instruction " + claim.instruction_id + " reports " + key.first + " " + key.second +
                     "='" + claim.value + "' applied, the drawing holds '" + drawn + "'");
            }
        }
    }

    void CheckAfterStep() {
        for (const std::string& violation : host_.violations) Fail(violation);
        if (service_.MainThreadCalls() != 0) Fail("the transport was called on the main thread");
        try {
            (void)RGSync::LoadDocumentSyncConfig(adapter_);
        } catch (const std::exception& error) {
            Fail(std::string("the stored configuration cannot be read: ") + error.what());
        }
        for (const auto& instruction : service_.Show().Instructions()) {
            const std::set<std::string> ids(instruction.acknowledgement_ids.begin(),
                                            instruction.acknowledgement_ids.end());
            if (static_cast<int32_t>(ids.size()) > instruction.pull_count) {
                Fail("instruction " + instruction.instruction_id + " acknowledged " +
                     std::to_string(ids.size()) + " times after " + std::to_string(instruction.pull_count) +
                     " pulls");
            }
        }
    }

    void Settle() {
        Trace("-- settling: faults off");
        fault_percent_ = 0;
        service_.SetFaultPercent(0);
        sim_.Faults() = VWSim::SimFaults{};
        // The leases of instructions handed out to runs that were stopped
        // (or whose acknowledgement a reset forgot) run out.
        for (const auto& instruction : service_.Show().Instructions()) {
            if (instruction.state == InstructionState::Pulled)
                requeued_ids_.insert(instruction.instruction_id);
        }
        const int32_t requeued = service_.Show().RequeueUnacknowledged();
        if (requeued > 0) Trace(std::to_string(requeued) + " handed-out instructions queued again");
        if (!RGSync::LoadDocumentSyncConfig(adapter_).enabled) Start();
        int32_t quiet_ticks = 0;
        for (int32_t tick = 0; tick < options_.settle_ticks && outcome_.passed && quiet_ticks < 3; ++tick) {
            Tick(20'000);
            while (executor_->HasJob()) AdvanceWorker();
            Tick(0);
            CheckAfterStep();
            quiet_ticks = Quiet() ? quiet_ticks + 1 : 0;
        }
    }

    // Nothing left to do on either side: no job, no instruction waiting for
    // the drawing or its acknowledgement, no edit waiting for the show.
    bool Quiet() {
        if (executor_->HasJob() || controller_->RunInProgress() || controller_->CurrentPendingApply())
            return false;
        const RGSync::SyncSchedule& schedule = controller_->Schedule();
        if (schedule.local_edits_pending || schedule.has_pending_trigger ||
            schedule.consecutive_failures > 0 || !schedule.document_ready) {
            return false;
        }
        for (const auto& instruction : service_.Show().Instructions()) {
            if (instruction.state != InstructionState::Acknowledged) return false;
        }
        return true;
    }

    std::string DrawingValue(VWSdk::ObjectHandle device, const std::string& field) {
        for (const VWSim::SimField& entry : sim_.ParametersOf(device)) {
            if (entry.name == field) return entry.value;
        }
        return std::string();
    }

    void CheckAtEnd() {
        step_ = options_.steps + options_.settle_ticks;
        for (const auto& instruction : service_.Show().Instructions()) {
            if (instruction.state != InstructionState::Acknowledged) {
                Fail("instruction " + instruction.instruction_id + " (" + instruction.operation +
                     ") never acknowledged after the loop settled (pulled " +
                     std::to_string(instruction.pull_count) + " times, last status '" + instruction.status +
                     "': " + instruction.message + ")");
            }
        }
        // A requeued instruction is applied again with the values it was
        // queued with, after any later edit of the user: those fields are
        // the show's.
        std::set<std::pair<std::string, std::string>> replayed;
        for (const auto& instruction : service_.Show().Instructions()) {
            if (!requeued_ids_.contains(instruction.instruction_id)) continue;
            const std::string& uid = instruction.created_vectorworks_uid.empty()
                                         ? instruction.vectorworks_uid
                                         : instruction.created_vectorworks_uid;
            for (const auto& [field, value] : instruction.values) replayed.insert({uid, field});
        }
        // An instruction the show queued before the user's edit but handed
        // out after it wins: the show decides such conflicts, not the drawing.
        std::map<std::pair<std::string, std::string>, uint64_t> show_delivered_at;
        {
            std::lock_guard<std::mutex> lock(worker_mutex_);
            for (const auto& instruction : service_.Show().Instructions()) {
                const auto pulled = last_pulled_at_.find(instruction.instruction_id);
                if (pulled == last_pulled_at_.end()) continue;
                const std::string& uid = instruction.created_vectorworks_uid.empty()
                                             ? instruction.vectorworks_uid
                                             : instruction.created_vectorworks_uid;
                for (const auto& [field, value] : instruction.values) {
                    uint64_t& at = show_delivered_at[{uid, field}];
                    at = std::max(at, pulled->second);
                }
            }
        }
        std::map<std::string, RGSync::Reference::ShowFixture> show;
        for (auto& fixture : KnownFixtures()) show[fixture.vectorworks_uid] = fixture;
        std::set<std::string> drawing_uids;
        for (const VWSdk::ObjectHandle device : Devices()) {
            const std::string uid = UuidOf(device);
            drawing_uids.insert(uid);
            const auto found = show.find(uid);
            if (found == show.end()) {
                Fail("device " + uid + " of the drawing is not in the show");
                continue;
            }
            for (const std::string& field : kEditedFields) {
                const std::string drawn = DrawingValue(device, field);
                const auto shown = found->second.fields.find(field);
                const std::string show_value =
                    shown == found->second.fields.end() ? std::string() : shown->second;
                if (drawn != show_value) {
                    Fail("device " + uid + " " + field + ": drawing '" + drawn + "', show '" + show_value +
                         "'");
                }
                const auto last = last_change_.find({uid, field});
                if (last != last_change_.end() && last->second.side == Side::User &&
                    drawn != last->second.value && !replayed.contains({uid, field}) &&
                    show_delivered_at[{uid, field}] < last->second.order) {
                    Fail("the user's edit of " + uid + " " + field + " to '" + last->second.value +
                         "' was lost");
                }
            }
        }
        for (const auto& [uid, fixture] : show) {
            if (!drawing_uids.contains(uid)) Fail("fixture " + uid + " of the show is not in the drawing");
        }
    }

    enum class Side { User, Show };
    struct Change {
        Side side = Side::User;
        std::string value;
        uint64_t order = 0;
    };

    SimulationOptions options_;
    SeededRandom random_;
    SimulatedService service_;
    std::thread::id main_thread_;
    VWSim::SimVectorworks sim_;
    VWSdk::ScopedCurrentHost current_{&sim_};
    RGSync::ManualSyncClock clock_;
    RGSync::SyncLog log_{FixedLocalTime};
    RGSync::VW2026HostAdapter adapter_{[this] { return clock_.SteadyNow().time_since_epoch(); }, log_};
    CheckedHost host_{
        adapter_, std::this_thread::get_id(),
        [this](const std::vector<RGSync::FixturePayload>& payloads) { CheckApplyBatch(payloads); },
        [this](const RGSync::ApplyResult& result) { CheckAppliedValues(result); }};
    std::shared_ptr<SteppedExecutor> executor_ = std::make_shared<SteppedExecutor>();
    std::unique_ptr<RGSync::SyncController> controller_;
    VWSim::DocumentId document_ = 0;

    SimulationOutcome outcome_;
    int32_t step_ = 0;
    uint32_t fault_percent_ = 10;
    uint64_t value_counter_ = 0;
    uint64_t added_counter_ = 0;
    uint64_t change_counter_ = 0;
    std::map<std::pair<std::string, std::string>, Change> last_change_;
    std::set<std::string> requeued_ids_;  // handed out again when the loop settled

    std::mutex worker_mutex_;  // what the job records for the main thread
    std::map<std::string, uint64_t> pulled_generation_;
    std::map<std::string, uint64_t> last_pulled_at_;  // the change count when last pulled
    int64_t outcome_runs_ = 0;
    int64_t disconnects_ = 0;

public:
    int64_t Runs() {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        return outcome_runs_;
    }
};

}  // namespace

SimulationOutcome RunSimulation(uint64_t seed, const SimulationOptions& options) {
    World world(seed, options);
    SimulationOutcome outcome = world.Run();
    outcome.runs = world.Runs();
    return outcome;
}

}  // namespace RGSyncSim
