#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "call_faults.h"
#include "checked_host.h"
#include "checker.h"
#include "fallible_host.h"
#include "fault_plan.h"
#include "host/vw2026/vw2026_host_adapter.h"
#include "log/sync_log.h"
#include "sdk/current_host.h"
#include "seeded_random.h"
#include "sim/sim_vectorworks.h"
#include "simulated_service.h"
#include "simulation.h"
#include "support/manual_sync_clock.h"
#include "support/stepped_executor.h"
#include "sync/sync_controller.h"

namespace RGSyncSim {

using RGSync::testing::SteppedExecutor;

// One simulated desktop: the simulated Vectorworks with a small rig, the
// real controller, adapter and apply engine, the desktop service in memory.
// It plays a workload (a table of step kinds, workload.cpp) under a fault
// plan drawn before the first step (fault_plan.h), and tells the loop's
// checkers (checkers.h) what happens. A seed fixes everything it does.
class World {
public:
    World(uint64_t seed, const SimulationOptions& options);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The seeded workload with faults, then the settling and the final checks.
    SimulationOutcome RunWorkload();
    // The steps named (kinds of StepKinds()) in order, under the seed's fault
    // plan or none, then the settling and the final checks.
    SimulationOutcome RunScript(const std::vector<std::string>& steps, bool faults);

    // The torture mode's cycle: a drawing opened with a creation waiting in
    // the show; then, counted, Start Sync and its runs until the loop is
    // quiet, edits on both sides (a field, a move, an update, a deletion)
    // and their runs until it is quiet again. The fallible call numbered
    // `fail_call` (0: none) fails, a transport call with `transport_fault`.
    // Then the faults stop, the loop settles and the final checks run.
    // In the persistent mode every later call of the failing call's name
    // fails too, until the faults stop.
    SimulationOutcome RunTortureCycle(int64_t fail_call, TransportFault transport_fault, TortureMode mode);
    // The names of the fallible calls of the cycle, in order (after a
    // RunTortureCycle with no failing call).
    std::vector<std::string> CycleCallNames() const { return cycle_call_names_; }

    int64_t Runs();

    // One kind of step of the workload and its weight among the others.
    struct StepKind {
        const char* name;
        uint32_t weight;
        void (World::*play)();
        bool changes_structure = false;  // may give a UUID another device
    };
    // The workload's table; a kind of weight 0 is played by scripts only.
    static const std::vector<StepKind>& StepKinds();
    static const StepKind* StepKindNamed(const std::string& name);

private:
    // The worker side (the job's thread).
    void WorkerSteps(RGSync::SyncRunResult& result);

    // Driving the host.
    void Trace(const std::string& line);
    void FlushTrace();
    void Fail(const std::string& what);
    void Call(const std::string& name, const std::function<void()>& callback);
    void OpenDocument(const std::string& path, const std::string& text);
    std::set<std::string> DocumentIdentities() const;
    void Start();
    // Stop Sync and Reset, each judged by what it said against what the
    // drawing's stored configuration holds afterwards.
    void UserStops();
    void UserResets();
    bool SaidSince(size_t messages_before, std::string_view message) const;
    void Tick(int64_t milliseconds);
    void AdvanceWorker();
    void RunUntilQuiet(int32_t rounds);
    // Tells every checker of an event.
    template <typename Event>
    void Tell(const Event& event) {
        for (const std::unique_ptr<Checker>& checker : checkers_) event(*checker);
    }

    // The workload (workload.cpp): the step kinds the table names.
    void WorkloadStep();
    void PlayStep(const StepKind& kind);
    void ApplyFaultChanges();
    void ApplyHostFault(const HostFaultChange& change);
    void IdleTick();
    // Idle ticks and the runs they start until an apply batch reached the
    // drawing (a scripted step: it stops between the apply and the run that
    // acknowledges it).
    void RunUntilApplied();
    void UserEdit();
    void UserEditsWaitingCreation();
    void UserEditsThroughReading();
    void UserEditsDuringPulledRun();
    bool EditFieldOfWaitingCreation();
    void LeasesRunOut();
    void EditDevice(VWSdk::ObjectHandle device, const std::string& field);
    void UserMoves();
    void UserAdds();
    void UserDrawsOtherObjects();
    void UserDeletes();
    void UserStarts();
    void FocusChanges();
    void ShowUpdates();
    void ShowMoves();
    void ShowCreates();
    void ShowDeletes();
    void CloseAndReopen();
    void RestartApplication();
    void StartController();
    void OpenCopy();
    // What users do to the drawing's structure (world_structure.cpp).
    void MoveAcrossLayers();
    void GroupDevices();
    void UngroupDevices();
    void ChangeStackingOrder();
    void PasteCopy();
    void ChangeLayers();
    void UndoDeletion();
    void DrawingEdited(const std::string& what);
    std::optional<VWSdk::ObjectHandle> PickDevice();
    // After a change that may give a UUID another object: the checkers
    // hear of each UUID whose device is another object now.
    void NotePrimaryChanges(const std::map<std::string, uint64_t>& before, bool by_place = false);

    std::string NextValue();
    // The value a user types: now and then one of the protocol's member names.
    std::string TypedValue();
    std::pair<std::string, std::string> ShowFieldValue(const std::string& field, const std::string& shown_channel);
    RGSync::DocumentSyncConfig StoredConfig();

    // The world's own checks of the host's rules after every step: calls on
    // the right thread, a copied drawing quiet until Start Sync, a stored
    // configuration that reads; then every checker's.
    void CheckAfterStep();
    void StopFaults();
    void Settle();
    bool Quiet();
    void CheckAtEnd();

    SimulationOptions options_;
    // One stream per concern, derived from the seed (fault_plan.h).
    SeededRandom rig_random_;
    SeededRandom workload_random_;   // which kind of step comes next
    SeededRandom user_random_;       // what the user picks: a device, a field, a value
    SeededRandom show_random_;       // what the show picks
    SeededRandom value_random_;      // the shapes of the show's values
    SeededRandom notation_random_;   // how the show writes a channel's digits
    SeededRandom structure_random_;  // what users do to the drawing's structure
    SeededRandom text_random_;       // texts that read like numbers or the protocol's member names
    SeededRandom during_run_random_;  // what the user edits while a run holds the show's change
    FaultPlan plan_;
    SimulatedService service_;
    CallFaults call_faults_;
    std::thread::id main_thread_;
    VWSim::SimVectorworks sim_;
    FallibleHost fallible_{sim_, call_faults_};
    VWSdk::ScopedCurrentHost current_{&fallible_};
    RGSync::ManualSyncClock clock_;
    RGSync::SyncLog log_;
    RGSync::VW2026HostAdapter adapter_;
    CheckedHost host_;
    std::shared_ptr<SteppedExecutor> executor_ = std::make_shared<SteppedExecutor>();
    std::unique_ptr<RGSync::SyncController> controller_;
    CheckSight sight_;
    std::vector<std::unique_ptr<Checker>> checkers_;
    VWSim::DocumentId document_ = 0;
    std::string document_path_;
    std::string document_identity_;

    SimulationOutcome outcome_;
    int32_t step_ = 0;
    uint32_t fault_percent_ = 10;
    size_t next_fault_change_ = 0;
    int64_t batches_applied_ = 0;
    std::set<std::string> instructions_applied_;  // every instruction an apply reported applied
    uint64_t value_counter_ = 0;
    uint64_t added_counter_ = 0;
    uint64_t copy_counter_ = 0;
    uint64_t layer_counter_ = 0;
    // A copied drawing was opened and the user has not chosen Start Sync
    // since: it must not sync (the executor's job count when it opened).
    std::optional<int64_t> copy_jobs_before_start_;
    std::vector<std::string> cycle_call_names_;
    bool settings_writes_refused_ = false;
    // The service's refused acknowledgements when the plug-in last started.
    int64_t refused_acknowledgements_at_start_ = 0;
    size_t messages_traced_ = 0;
    size_t messages_judged_ = 0;

    std::mutex worker_mutex_;  // what the job records for the main thread
    int64_t runs_ = 0;
    std::set<std::string> pulled_by_runs_;  // every instruction a finished run pulled
    std::string job_trigger_;  // the trigger of the job that ran last
};

}  // namespace RGSyncSim
