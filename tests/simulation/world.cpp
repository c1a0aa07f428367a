#include "world.h"

#include <algorithm>
#include <ctime>
#include <exception>

#include "checkers.h"
#include "drawing_view.h"
#include "state/connection_blob.h"
#include "state/document_sync_config_store.h"
#include "sync/sync_messages.h"

namespace RGSyncSim {
namespace {

constexpr const char* kShowId = "show-sim";
constexpr const char* kApiKey = "key-sim";
constexpr const char* kDrawingPath = "/sim/rig.json";
// Rounds of idle ticks (20 s each) before the lease of a handed-out
// instruction runs out while the loop settles.
constexpr int32_t kLeaseRounds = 4;

std::tm FixedLocalTime() {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mday = 1;
    return time;
}

// Rectangles on the active layer, after whatever it holds.
void AddOtherObjects(VWSim::SimVectorworks& sim, uint64_t count) {
    const VWSdk::ObjectHandle layer = sim.Layers().GetActiveLayer();
    for (uint64_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i % 50) * 7.0;
        sim.AddRectangle(layer, {{x, -50.0, 0.0}, {x + 5.0, -45.0, 0.0}});
    }
}

// A small rig: a symbol and a few Lighting Devices, some of them with
// Lighting Device data.
void BuildRig(VWSim::SimVectorworks& sim, SeededRandom& random) {
    sim.AddSymbolDefinition("Spot", {{{-1, -1, 0}, {1, 1, 2}}});
    // A created device's fields start empty: the show sets the ones it asks for.
    sim.NewLightingDeviceTemplate().parameters = {{"Symbol Name", "Spot"}, {"Channel", ""},  {"Purpose", ""},
                                                  {"Color", ""},           {"Position", ""}, {"Gobo 1", ""}};
    const uint64_t count = 2 + random.Below(5);
    for (uint64_t i = 0; i < count; ++i) {
        VWSim::LightingDeviceSpec spec;
        spec.uuid = "U-" + std::to_string(i + 1);
        spec.placement = {static_cast<double>(i) * 100.0, 0.0, 500.0, 0.0};
        spec.parameters = {{"Symbol Name", "Spot"}, {"Channel", std::to_string(101 + i)}, {"Purpose", "Front"},
                           {"Color", "R02"},        {"Position", "FOH"},                  {"Gobo 1", ""}};
        if (random.Percent(50)) {
            spec.device_data = VWSim::SimFields{{"Purpose", "Front"}, {"Color", "R02"}, {"Position", "FOH"}};
        }
        sim.AddLightingDevice(spec);
        // Now and then many objects that are not devices between two devices.
        if (random.Percent(25)) AddOtherObjects(sim, 1 + random.Below(60));
    }
}

}  // namespace

World::World(uint64_t seed, const SimulationOptions& options)
    : options_(options),
      rig_random_(ConcernStream(seed, "rig")),
      workload_random_(ConcernStream(seed, "workload")),
      user_random_(ConcernStream(seed, "users")),
      show_random_(ConcernStream(seed, "show")),
      value_random_(ConcernStream(seed, "values")),
      notation_random_(ConcernStream(seed, "notation")),
      structure_random_(ConcernStream(seed, "structure")),
      text_random_(ConcernStream(seed, "texts")),
      during_run_random_(ConcernStream(seed, "edits during a run")),
      plan_(DrawFaultPlan(seed, options.steps)),
      service_(ConcernStream(seed, "transport").Next(), kShowId, kApiKey),
      call_faults_(ConcernStream(seed, "host calls").Next()),
      main_thread_(std::this_thread::get_id()),
      log_(FixedLocalTime),
      adapter_([this] { return clock_.SteadyNow().time_since_epoch(); }, log_),
      host_(
          adapter_, main_thread_, plan_.devices_per_slice,
          [this](const std::vector<RGSync::FixturePayload>& payloads) {
              std::lock_guard<std::mutex> lock(worker_mutex_);
              Tell([&](Checker& checker) { checker.BatchStarting(payloads); });
          },
          [this](const RGSync::ApplyResult& result) {
              ++batches_applied_;
              for (const RGSync::InstructionApplyResult& entry : result.instruction_results) {
                  if (entry.status == RGSync::InstructionStatus::Applied) instructions_applied_.insert(entry.instruction_id);
              }
              Tell([&](Checker& checker) { checker.BatchApplied(result); });
          }),
      sight_{sim_, service_.Show(), [this](const std::string& what) { Fail(what); },
             [this](const std::string& line) { Trace(line); }, options.trace != nullptr} {
    checkers_ = LoopCheckers(
        sight_, [this] { return controller_->CancelGeneration(); }, [this] { return DocumentIdentities(); });
    fault_percent_ = plan_.transport_percent;
    service_.SetMainThread(main_thread_);
    call_faults_.SetMainThread(main_thread_);
    fallible_.ObserveObjectWrites([this](const char* call, VWSdk::ObjectHandle object) {
        Tell([&](Checker& checker) { checker.ObjectWritten(call, object); });
    });
    host_.reading_begun = [this] { Tell([](Checker& checker) { checker.ReadingBegun(); }); };
    BuildRig(sim_, rig_random_);
    // The drawing gets a location, so that its settings have a key of their
    // own; nothing is written to disk.
    const std::string text = sim_.DrawingText();
    const VWSim::DocumentId untitled = sim_.ActiveDocument();
    OpenDocument(kDrawingPath, text);
    sim_.CloseDocument(untitled);

    StartController();
}

void World::StartController() {
    RGSync::SyncControllerOptions controller_options;
    controller_options.clock = &clock_;
    controller_options.executor = executor_;
    controller_options.run_steps = [this](RGSync::SyncRunResult& result) { WorkerSteps(result); };
    controller_options.disconnect = [](const RGSync::DocumentSyncConfig&, const std::string&) {};
    controller_ = std::make_unique<RGSync::SyncController>(host_, std::move(controller_options));
}

World::~World() {
    // The controller joins its job through the executor (running it to its
    // end) before anything the job uses goes.
    controller_.reset();
}

int64_t World::Runs() {
    std::lock_guard<std::mutex> lock(worker_mutex_);
    return runs_;
}

// ---- the worker side (runs on the job's thread) ----

void World::WorkerSteps(RGSync::SyncRunResult& result) {
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        job_trigger_ = result.input.trigger;
    }
    (void)service_.TakeFaultsMet();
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
    const std::vector<MetFault> faults = service_.TakeFaultsMet();
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        ++runs_;
        for (const RGSync::ApplyInstruction& instruction : result.instructions)
            pulled_by_runs_.insert(instruction.instruction_id);
        Tell([&](Checker& checker) { checker.RunFinished(result, faults); });
    }
    // One more stop before the result is posted: a Stop here must keep the
    // pulled instructions out of the drawing.
    executor_->Pause();
}

// ---- driving the host (the main thread) ----

void World::Trace(const std::string& line) {
    if (options_.trace != nullptr) *options_.trace << line << '\n';
}

void World::FlushTrace() {
    if (options_.trace == nullptr) return;
    for (const std::string& line : service_.TakeTrace()) Trace(line);
    for (const std::string& line : call_faults_.TakeTrace()) Trace(line);
    for (; messages_traced_ < host_.messages.size(); ++messages_traced_)
        Trace("  message: " + host_.messages[messages_traced_]);
}

void World::Fail(const std::string& what) {
    if (!outcome_.passed) return;
    FlushTrace();
    outcome_.passed = false;
    outcome_.failure = "step " + std::to_string(step_) + ": " + what;
    Trace("FAILED " + outcome_.failure);
}

// A host callback: nothing may come out of it.
void World::Call(const std::string& name, const std::function<void()>& callback) {
    try {
        callback();
    } catch (const std::exception& error) {
        Fail("exception out of " + name + ": " + error.what());
    } catch (...) {
        Fail("exception out of " + name);
    }
    FlushTrace();
}

RGSync::DocumentSyncConfig World::StoredConfig() {
    // The check reads past the faults: they are meant for the plug-in.
    VWSdk::ScopedCurrentHost plain(&sim_);
    return RGSync::LoadDocumentSyncConfig(adapter_);
}

void World::OpenDocument(const std::string& path, const std::string& text) {
    document_ = sim_.OpenDrawingText(text, path);
    document_path_ = path;
    VWSdk::ScopedCurrentHost plain(&sim_);
    document_identity_ = adapter_.GetDocumentIdentity();
}

// The identity the drawing goes by, and the untitled one while the host
// keeps refusing to say where the drawing is stored.
std::set<std::string> World::DocumentIdentities() const {
    std::set<std::string> identities{document_identity_};
    if (call_faults_.PersistentName() == "FillActiveDocumentFile") identities.insert(RGSync::kUntitledDocumentIdentity);
    return identities;
}

void World::Start() {
    const RGSync::DocumentSyncConfig stored = StoredConfig();
    if (!RGSync::HasCompleteConnection(stored)) {
        sim_.ScriptDialogAnswer(VWSim::DialogAnswer::OkWithText(
            RGSync::EncodeConnectionBlob(service_.BaseUrl(), kShowId, kApiKey)));
    }
    const size_t messages_before = host_.messages.size();
    Call("StartSync", [this] { controller_->StartSync(); });
    copy_jobs_before_start_.reset();
    // A copied drawing is told apart when it is started again.
    if (stored.loaded_from_document && StoredConfig().enabled &&
        !SaidSince(messages_before, RGSync::kCopiedDocumentMessage)) {
        Fail("Start Sync on a copied drawing did not say it was a copy");
    }
}

bool World::SaidSince(size_t messages_before, std::string_view message) const {
    return std::find(host_.messages.begin() + static_cast<std::ptrdiff_t>(messages_before),
                     host_.messages.end(), message) != host_.messages.end();
}

void World::UserStops() {
    Trace("user stops sync");
    const size_t messages_before = host_.messages.size();
    Call("StopSync", [this] { controller_->StopSync(); });
    if (SaidSince(messages_before, RGSync::kStoppedMessage) && StoredConfig().enabled)
        Fail("Stop Sync said it stopped, and the drawing's stored configuration is still enabled");
}

void World::UserResets() {
    Trace("user resets the configuration");
    Tell([](Checker& checker) { checker.MemoryLost(); });
    const size_t messages_before = host_.messages.size();
    Call("ResetSync", [this] { controller_->ResetSync(); });
    if (SaidSince(messages_before, RGSync::kResetMessage) && RGSync::HasCompleteConnection(StoredConfig()))
        Fail("Reset said the settings were reset, and the drawing still loads a connection");
}

void World::Tick(int64_t milliseconds) {
    clock_.Advance(std::chrono::milliseconds(milliseconds));
    sim_.Idle();
    Call("OnIdle", [this] { controller_->OnIdle(); });
}

void World::AdvanceWorker() {
    if (!executor_->HasJob()) return;
    executor_->Advance();
    FlushTrace();
}

// Idle ticks far apart, each followed by the whole run it started, until
// the loop has been quiet for two rounds.
void World::RunUntilQuiet(int32_t rounds) {
    int32_t quiet_rounds = 0;
    for (int32_t round = 0; round < rounds && outcome_.passed && quiet_rounds < 2; ++round) {
        Tick(20'000);
        while (executor_->HasJob()) AdvanceWorker();
        Tick(0);
        CheckAfterStep();
        quiet_rounds = Quiet() ? quiet_rounds + 1 : 0;
        if (options_.trace != nullptr) {
            const RGSync::SyncSchedule& schedule = controller_->Schedule();
            Trace("round " + std::to_string(round) + ": quiet " + std::to_string(quiet_rounds) + " edits " +
                  std::to_string(schedule.local_edits_pending) + " trigger '" + schedule.pending_trigger +
                  "'" + " failures " + std::to_string(schedule.consecutive_failures) + " ready " +
                  std::to_string(schedule.document_ready) + " retry '" + schedule.retry_trigger + "' acked " +
                  std::to_string(service_.Show().AllInstructionsAcknowledged()));
        }
    }
}

void World::CheckAfterStep() {
    for (const std::string& violation : host_.violations) Fail(violation);
    // Every status message is one of the plug-in's sentences.
    for (; messages_judged_ < host_.messages.size(); ++messages_judged_) {
        if (!host_.messages[messages_judged_].starts_with("Rigbinder Sync"))
            Fail("a status message that is not one of the plug-in's sentences: " + host_.messages[messages_judged_]);
    }
    for (const std::string& violation : call_faults_.TakeViolations()) Fail(violation);
    if (service_.MainThreadCalls() != 0) Fail("the transport was called on the main thread");
    if (copy_jobs_before_start_ && executor_->Jobs() != *copy_jobs_before_start_)
        Fail("the copied drawing synced before the user chose Start Sync");
    try {
        (void)StoredConfig();
    } catch (const std::exception& error) {
        Fail(std::string("the stored configuration cannot be read: ") + error.what());
    }
    Tell([](Checker& checker) { checker.AfterStep(); });
}

void World::StopFaults() {
    fault_percent_ = 0;
    service_.SetFaultPercent(0);
    sim_.Faults() = VWSim::SimFaults{};
    call_faults_.RefuseCalls({});
    call_faults_.SetHostPermille(0);
    call_faults_.FailCallNumber(0);
    settings_writes_refused_ = false;
}

void World::Settle() {
    Trace("-- settling: faults off");
    StopFaults();
    // The leases of instructions handed out to runs that were stopped (or
    // whose acknowledgement a reset forgot) run out.
    LeasesRunOut();
    // The user chooses Start Sync when sync is off, or when the plug-in says
    // its setup is incomplete (a reset the host refused part of).
    const RGSync::DocumentSyncConfig stored = StoredConfig();
    if (!stored.enabled || !RGSync::HasCompleteConnection(stored)) Start();
    // Every few rounds the leases of instructions still handed out run out
    // again: a run superseded while settling drops what it pulled.
    for (int32_t round = 0; round < options_.settle_ticks && outcome_.passed; round += kLeaseRounds) {
        RunUntilQuiet(kLeaseRounds);
        if (Quiet()) break;
        if (controller_->CurrentPendingApply()) continue;
        LeasesRunOut();
    }
}

// Nothing left to do on either side: no edit waiting for the show, no
// instruction waiting for the drawing or its acknowledgement, no created
// device waiting for the show to see it reported, no failure
// waiting for its retry. The idle tick starts an apply wait or a timer run
// whenever nothing else is due: such a run may be in flight, no other.
bool World::Quiet() {
    if (controller_->CurrentPendingApply() || controller_->RunBeingPrepared()) return false;
    const auto routine = [](const std::string& trigger) {
        return trigger == "apply_wait" || trigger == "timer";
    };
    if (executor_->HasJob()) {
        // The job runs up to its first request, which tells its trigger.
        if (executor_->JobWaitsToStart()) AdvanceWorker();
        std::lock_guard<std::mutex> lock(worker_mutex_);
        if (!routine(job_trigger_)) return false;
    }
    const RGSync::SyncSchedule& schedule = controller_->Schedule();
    if (schedule.local_edits_pending ||
        (schedule.has_pending_trigger && !routine(schedule.pending_trigger)) ||
        schedule.consecutive_failures > 0 || !schedule.retry_trigger.empty() || !schedule.document_ready) {
        return false;
    }
    return service_.Show().AllInstructionsAcknowledged() && !CreatedDeviceAwaitsObservation(sim_, service_.Show());
}

void World::CheckAtEnd() {
    step_ = options_.steps + options_.settle_ticks;
    std::lock_guard<std::mutex> lock(worker_mutex_);
    Tell([](Checker& checker) { checker.AtEnd(); });
}

SimulationOutcome World::RunWorkload() {
    for (const std::string& line : DescribeFaultPlan(plan_)) Trace(line);
    Call("OnDocumentOpened", [this] { controller_->OnDocumentOpened(); });
    Start();
    // The first sync completes before the faults start, so that the show
    // knows the devices and its own changes take part in the workload (a
    // loop interrupted every few steps may otherwise never finish one).
    Trace("-- first sync");
    RunUntilQuiet(options_.settle_ticks);
    for (step_ = 1; step_ <= options_.steps && outcome_.passed; ++step_) {
        ApplyFaultChanges();
        service_.SetFaultPercent(fault_percent_);
        WorkloadStep();
        CheckAfterStep();
    }
    if (outcome_.passed) Settle();
    if (outcome_.passed) CheckAtEnd();
    outcome_.requests = service_.Calls();
    return outcome_;
}

SimulationOutcome World::RunScript(const std::vector<std::string>& steps, bool faults) {
    if (!faults) {
        plan_.changes.clear();
        plan_.transport_percent = 0;
        fault_percent_ = 0;
    }
    for (const std::string& line : DescribeFaultPlan(plan_)) Trace(line);
    Call("OnDocumentOpened", [this] { controller_->OnDocumentOpened(); });
    Start();
    Trace("-- first sync");
    RunUntilQuiet(options_.settle_ticks);
    step_ = 0;
    for (const std::string& name : steps) {
        if (!outcome_.passed) break;
        ++step_;
        const StepKind* kind = StepKindNamed(name);
        if (kind == nullptr) {
            Fail("no step kind is named '" + name + "'");
            break;
        }
        ApplyFaultChanges();
        service_.SetFaultPercent(fault_percent_);
        Trace("-- step " + std::to_string(step_) + ": " + name);
        PlayStep(*kind);
        CheckAfterStep();
    }
    if (outcome_.passed) Settle();
    if (outcome_.passed) CheckAtEnd();
    outcome_.requests = service_.Calls();
    return outcome_;
}

SimulationOutcome World::RunTortureCycle(int64_t fail_call, TransportFault transport_fault, TortureMode mode) {
    fault_percent_ = 0;
    service_.SetFaultPercent(0);
    service_.UseCallFaults(&call_faults_, transport_fault);
    Call("OnDocumentOpened", [this] { controller_->OnDocumentOpened(); });
    ShowCreates();
    call_faults_.ResetCount();
    if (fail_call == 0) call_faults_.RecordNames();
    call_faults_.FailCallNumber(fail_call, mode == TortureMode::Persistent);
    step_ = 1;
    Trace("-- cycle: Start Sync");
    Start();
    RunUntilQuiet(options_.settle_ticks);
    step_ = 2;
    Trace("-- cycle: edits on both sides");
    UserEdit();
    UserMoves();
    ShowUpdates();
    ShowDeletes();
    RunUntilQuiet(options_.settle_ticks);
    // After a restart the drawing has no baseline in memory: its first run
    // lists the devices while the show holds every one of them.
    step_ = 3;
    Trace("-- cycle: the application restarted");
    RestartApplication();
    RunUntilQuiet(options_.settle_ticks);
    if (fail_call == 0) cycle_call_names_ = call_faults_.Names();
    if (outcome_.passed) Settle();
    if (outcome_.passed) CheckAtEnd();
    outcome_.requests = service_.Calls();
    return outcome_;
}

}  // namespace RGSyncSim
