#pragma once

#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "call_faults.h"
#include "checked_host.h"
#include "fallible_host.h"
#include "host/vw2026/vw2026_host_adapter.h"
#include "log/sync_log.h"
#include "sdk/current_host.h"
#include "seeded_random.h"
#include "sim/sim_vectorworks.h"
#include "simulated_service.h"
#include "simulation.h"
#include "stepped_executor.h"
#include "support/manual_sync_clock.h"
#include "sync/sync_controller.h"

namespace RGSyncSim {

// One simulated desktop: the simulated Vectorworks with a small rig, the
// real controller, adapter and apply engine, the desktop service in memory,
// and the checks of the loop's invariants. A seed fixes everything it does.
// Two values of a field are the same as the drawing and the show keep them.
bool SameValue(const std::string& field, const std::string& a, const std::string& b);

class World {
public:
    World(uint64_t seed, const SimulationOptions& options);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The seeded workload with faults, then the settling and the final checks.
    SimulationOutcome RunWorkload();

    // The torture mode's cycle: a drawing opened with a creation waiting in
    // the show; then, counted, Start Sync and its runs until the loop is
    // quiet, edits on both sides (a field, a move, an update, a deletion)
    // and their runs until it is quiet again. The fallible call numbered
    // `fail_call` (0: none) fails, a transport call with `transport_fault`.
    // Then the faults stop, the loop settles and the final checks run.
    SimulationOutcome RunTortureCycle(int64_t fail_call, TransportFault transport_fault);
    // The names of the fallible calls of the cycle, in order (after a
    // RunTortureCycle with no failing call).
    std::vector<std::string> CycleCallNames() const { return cycle_call_names_; }

    int64_t Runs();

private:
    enum class Side { User, Show };
    struct Change {
        Side side = Side::User;
        std::string value;
        uint64_t order = 0;
    };
    struct Pulled {
        uint64_t cancel_generation = 0;
        std::string document_identity;
    };

    // The worker side (the job's thread).
    void WorkerSteps(RGSync::SyncRunResult& result);

    // Driving the host.
    void Trace(const std::string& line);
    void FlushTrace();
    void Fail(const std::string& what);
    void Call(const std::string& name, const std::function<void()>& callback);
    void OpenDocument(const std::string& path, const std::string& text);
    void Start();
    // Stop Sync and Reset, each judged by what it said against what the
    // drawing's stored configuration holds afterwards.
    void UserStops();
    void UserResets();
    bool SaidSince(size_t messages_before, std::string_view message) const;
    void Tick(int64_t milliseconds);
    void AdvanceWorker();
    void RunUntilQuiet(int32_t rounds);

    // The workload.
    void WorkloadStep();
    void UserEdit();
    void UserEditsWaitingCreation();
    // Instructions judged against their run's reading, and the step that
    // edits the drawing between a run's pull and its processing
    // (world_readings.cpp).
    void UserEditsDuringPulledRun();
    void NoteTargetsAtReading(const RGSync::SyncRunResult& result);
    void CheckTargetsAsRead(const std::vector<RGSync::FixturePayload>& payloads);
    VWSdk::ObjectHandle TargetNow(const RGSync::FixturePayload& payload);
    std::string IdentityOf(VWSdk::ObjectHandle device);
    bool EditFieldOfWaitingCreation();
    void LeasesRunOut();
    void EditDevice(VWSdk::ObjectHandle device, const std::string& field);
    void UserMoves();
    void UserAdds();
    void UserDeletes();
    void ShowUpdates();
    void ShowMoves();
    void ShowCreates();
    void ShowDeletes();
    void CloseAndReopen();
    void RestartApplication();
    void StartController();
    void OpenCopy();
    void ToggleHostFault();
    // What users do to the drawing's structure (world_structure.cpp), drawn
    // from a stream of their own so that the other draws stay as they were.
    void StructureStep();
    void MoveAcrossLayers();
    void GroupDevices();
    void UngroupDevices();
    void ChangeStackingOrder();
    void PasteCopy();
    void ChangeLayers();
    void UndoDeletion();
    void DrawingEdited(const std::string& what);
    // Where the device of a UUID lies, for a failure report: its layer, a
    // group, other objects that share its UUID.
    std::string DescribePlace(const std::string& uid);
    std::optional<VWSdk::ObjectHandle> PickDevice();
    // The object the host finds for each UUID of the drawing (the device
    // the plug-in reports for it), by its handle, or by its place in the
    // search order where the drawing is read again from its file (which
    // gives every object a new handle).
    std::map<std::string, uint64_t> PrimaryDevices(bool by_place = false);
    // After a change that may give a UUID another object: what was known of
    // the old one (the user's last edits) no longer describes the device.
    void NotePrimaryChanges(const std::map<std::string, uint64_t>& before, bool by_place = false);

    // Looking at the drawing and the show.
    std::vector<VWSdk::ObjectHandle> Devices();
    std::string UuidOf(VWSdk::ObjectHandle device);
    // Whether several objects of the drawing carry the UUID (pasted copies):
    // which of them is the device then changes with deletions and undo, so
    // a value written to one is not judged on another.
    bool UuidShared(const std::string& uid);
    // UUIDs the user pasted a copy of: a user's edit of the device may since
    // have gone with an object that is no longer the device.
    std::set<std::string> pasted_uids_;
    std::string DrawingValue(VWSdk::ObjectHandle device, const std::string& field);
    std::vector<RGSync::Reference::ShowFixture> KnownFixtures();
    std::string NextValue();
    RGSync::DocumentSyncConfig StoredConfig();

    // The checks.
    void CheckApplyBatch(const std::vector<RGSync::FixturePayload>& payloads);
    void CheckAppliedValues(const RGSync::ApplyResult& result);
    void CheckAfterStep();
    void CheckAcknowledgements();
    void CheckNoDeviceDropped();
    // The truth of what the show holds and was told (world_truth.cpp).
    void CheckNoFieldBlanked();
    void NoteAppliedWrites(const RGSync::ApplyResult& result);
    void NoteDrawingWrite(const std::string& uid, const std::string& field);
    void CheckWrittenObject(const char* call, VWSdk::ObjectHandle object);
    void CheckAcknowledgementTruth();
    void StopFaults();
    void Settle();
    bool Quiet();
    void CheckAtEnd();

    SimulationOptions options_;
    SeededRandom random_;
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
    VWSim::DocumentId document_ = 0;
    std::string document_path_;
    std::string document_identity_;

    SimulationOutcome outcome_;
    int32_t step_ = 0;
    uint32_t fault_percent_ = 10;
    uint64_t value_counter_ = 0;
    uint64_t added_counter_ = 0;
    uint64_t change_counter_ = 0;
    uint64_t copy_counter_ = 0;
    // A copied drawing was opened and the user has not chosen Start Sync
    // since: it must not sync (the executor's job count when it opened).
    std::optional<int64_t> copy_jobs_before_start_;
    std::map<std::pair<std::string, std::string>, Change> last_change_;
    std::set<std::string> requeued_ids_;  // handed out again when the loop settled
    // Devices of the drawing that the show knew at the last check.
    std::set<std::string> shown_devices_;
    // The count of device checks made; per UUID in the drawing, the check
    // since which it has been there; the count at which each of the last
    // readings began (those a run on its way may still carry).
    static constexpr size_t kReadingsInUse = 3;
    uint64_t device_checks_ = 0;
    std::map<std::string, uint64_t> present_since_;
    std::deque<uint64_t> readings_begun_after_;
    std::vector<std::string> cycle_call_names_;

    SeededRandom structure_random_;
    SeededRandom value_random_;  // the shapes of the show's values
    SeededRandom waiting_creation_random_;  // when the user edits a creation waiting for its check
    SeededRandom lease_random_;             // when the show's leases run out
    SeededRandom notation_random_;          // how the show writes a channel's digits
    SeededRandom edit_during_run_random_;   // when and what the user edits while a run has pulled
    std::pair<std::string, std::string> ShowFieldValue(const std::string& field, const std::string& shown_channel);
    uint64_t layer_counter_ = 0;
    // Fields of the show that held a value at a check: (UUID, field).
    std::set<std::pair<std::string, std::string>> shown_values_;
    // The order of every write to the drawing the simulation knows of: the
    // user's edits and the apply's writes, by (UUID, field); and when each
    // instruction was last applied.
    uint64_t write_counter_ = 0;
    std::map<std::pair<std::string, std::string>, uint64_t> written_at_;
    struct Applied {
        uint64_t order = 0;
        std::string status;
        int64_t memory = 0;  // the plug-in's memory it was applied in (see forgotten_)
        // Fields the drawing held as requested at the end of the batch, with
        // no later instruction of it touching them; the object written (the
        // device of the UUID then, when only one object carried it).
        std::set<std::string> held;
        VWSdk::ObjectHandle device = VWSdk::kNoObject;
        // Several objects carried the UUID at the end of the batch: which
        // one was written is not known here (the writes themselves are
        // checked to reach the device the host found then).
        bool object_unknown = false;
        // A deletion that removed its device in this memory (see forgotten_).
        bool deleted = false;
    };
    VWSdk::ObjectHandle JudgedDevice(const Applied& applied, const std::string& uid);
    bool recheck_batch_ = false;  // the apply batch in progress re-checks creations
    std::map<std::string, Applied> applied_;
    // Grows when the plug-in may have forgotten what it applied: the
    // configuration was reset, a copy of the drawing was opened, or the
    // application restarted while the host was refusing settings writes (so
    // the outcome could not be stored) or after the service refused an
    // acknowledgement for good.
    int64_t forgotten_ = 0;
    bool settings_writes_refused_ = false;
    // The service's refused acknowledgements when the plug-in last started.
    int64_t refused_acknowledgements_at_start_ = 0;
    // Acknowledgements of each instruction already judged.
    std::map<std::string, size_t> acknowledgements_judged_;
    size_t messages_traced_ = 0;

    std::mutex worker_mutex_;  // what the job records for the main thread
    std::map<std::string, Pulled> pulled_;
    std::map<std::string, uint64_t> last_pulled_at_;  // the change count when last pulled
    // Per instruction last pulled by a run that read the drawing: what that
    // reading found of its target (present, the object read, its fields).
    struct TargetAtReading {
        bool present = false;
        uint64_t object = 0;
        std::map<std::string, std::string> fields;
    };
    std::map<std::string, TargetAtReading> target_at_reading_;
    int64_t runs_ = 0;
    std::string job_trigger_;  // the trigger of the job that ran last
};

}  // namespace RGSyncSim
