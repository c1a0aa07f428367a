#include "world.h"

#include "apply/apply_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <numbers>
#include <optional>

#include "state/connection_blob.h"
#include "state/document_sync_config_store.h"
#include "sync/sync_messages.h"

namespace RGSyncSim {
namespace {

using RGSync::Reference::InstructionState;

constexpr const char* kShowId = "show-sim";
constexpr const char* kApiKey = "key-sim";
constexpr const char* kDrawingPath = "/sim/rig.json";
// Rounds of idle ticks (20 s each) before the lease of a handed-out
// instruction runs out while the loop settles.
constexpr int32_t kLeaseRounds = 4;
// The text fields both sides edit.
const std::vector<std::string> kEditedFields = {"Purpose", "Color", "Position", "Gobo 1"};
// The placement as the show keeps it; the short names the show's commands take.
const std::vector<std::string> kGeometryFields = {"X Location", "Y Location", "Z Location", "Rotation"};
const std::vector<std::string> kGeometryShortNames = {"x", "y", "z", "rotation"};

bool IsGeometryField(const std::string& field) {
    return std::find(kGeometryFields.begin(), kGeometryFields.end(), field) != kGeometryFields.end();
}

bool IsCheckedField(const std::string& field) {
    return IsGeometryField(field) || field == "Channel" ||
           std::find(kEditedFields.begin(), kEditedFields.end(), field) != kEditedFields.end();
}

std::string FormatNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::tm FixedLocalTime() {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mday = 1;
    return time;
}

VWSim::SimFields DeviceFields(const std::string& channel, const std::string& purpose) {
    return {{"Symbol Name", "Spot"}, {"Channel", channel}, {"Purpose", purpose},
            {"Color", "R02"},        {"Position", "FOH"},  {"Gobo 1", ""}};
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
        spec.parameters = DeviceFields(std::to_string(101 + i), "Front");
        if (random.Percent(50)) {
            spec.device_data = VWSim::SimFields{{"Purpose", "Front"}, {"Color", "R02"}, {"Position", "FOH"}};
        }
        sim.AddLightingDevice(spec);
    }
}

VWSim::FieldFault FieldFault(VWSim::FieldFaultKind kind, const std::string& field) {
    VWSim::FieldFault fault;
    fault.kind = kind;
    fault.field = field;
    return fault;
}

}  // namespace

namespace {

// A channel as the drawing and the show keep it: placeholder zeros (empty,
// or a number whose integer part is at most 0) are one value, and so are two
// whole numbers of the same value (101, 101.0); any other two texts are two
// channels (101.1 and 101.10 are channels 1 and 10 of 101).
bool SameChannel(const std::string& a, const std::string& b) {
    if (a == b) return true;
    auto number = [](const std::string& text) -> std::optional<double> {
        if (text.empty()) return 0.0;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
        return value;
    };
    const std::optional<double> x = number(a);
    const std::optional<double> y = number(b);
    if (!x || !y) return false;
    if (std::trunc(*x) <= 0 && std::trunc(*y) <= 0) return true;
    return std::trunc(*x) == *x && *x == *y;
}

}  // namespace

// Two values of a field are the same: texts exactly, channels by the
// channel's rule, coordinates within 1e-6 (an empty coordinate is 0, as the
// drawing reports none for 0), angles modulo 360 (each reduced first: the
// difference of a huge angle and a small one loses the small one).
bool SameValue(const std::string& field, const std::string& a, const std::string& b) {
    if (field == "Channel") return SameChannel(a, b);
    if (!IsGeometryField(field)) return a == b;
    const double x = a.empty() ? 0.0 : std::strtod(a.c_str(), nullptr);
    const double y = b.empty() ? 0.0 : std::strtod(b.c_str(), nullptr);
    if (field != "Rotation") return std::fabs(x - y) < 1e-6;
    const double turn = std::fabs(std::fmod(x, 360.0) - std::fmod(y, 360.0));
    return std::min(turn, 360.0 - turn) < 1e-6;
}

World::World(uint64_t seed, const SimulationOptions& options)
    : options_(options),
      random_(seed),
      service_(seed, kShowId, kApiKey),
      call_faults_(seed),
      main_thread_(std::this_thread::get_id()),
      log_(FixedLocalTime),
      adapter_([this] { return clock_.SteadyNow().time_since_epoch(); }, log_),
      host_(
          adapter_, main_thread_, static_cast<int32_t>(1 + random_.Below(3)),
          [this](const std::vector<RGSync::FixturePayload>& payloads) { CheckApplyBatch(payloads); },
          [this](const RGSync::ApplyResult& result) { CheckAppliedValues(result); }),
      structure_random_(seed ^ 0x5354525543545552ULL),
      value_random_(seed ^ 0x56414c5545530000ULL),
      waiting_creation_random_(seed ^ 0x5741495443524541ULL),
      lease_random_(seed ^ 0x4c45415345530000ULL),
      notation_random_(seed ^ 0x4e4f544154494f4eULL),
      edit_during_run_random_(seed ^ 0x4544495452554e00ULL) {
    service_.SetMainThread(main_thread_);
    call_faults_.SetMainThread(main_thread_);
    fallible_.ObserveObjectWrites(
        [this](const char* call, VWSdk::ObjectHandle object) { CheckWrittenObject(call, object); });
    host_.reading_begun = [this] {
        readings_begun_after_.push_back(device_checks_);
        if (readings_begun_after_.size() > kReadingsInUse) readings_begun_after_.pop_front();
    };
    BuildRig(sim_, random_);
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
        ++runs_;
        for (const RGSync::ApplyInstruction& instruction : result.instructions) {
            pulled_[instruction.instruction_id] = {result.input.cancel_generation,
                                                   result.input.document_identity};
            last_pulled_at_[instruction.instruction_id] = change_counter_;
        }
        NoteTargetsAtReading(result);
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
    ++forgotten_;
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

// ---- the workload ----

std::vector<VWSdk::ObjectHandle> World::Devices() {
    return sim_.LightingDevices();
}

std::string World::UuidOf(VWSdk::ObjectHandle device) {
    return sim_.Objects().GetObjectUuid(device).value_or(std::string());
}

std::string World::NextValue() {
    return "v" + std::to_string(++value_counter_);
}

void World::UserEdit() {
    const std::vector<VWSdk::ObjectHandle> devices = Devices();
    if (devices.empty()) return;
    const VWSdk::ObjectHandle device = devices[random_.Below(devices.size())];
    const std::string& field = kEditedFields[random_.Below(kEditedFields.size())];
    EditDevice(device, field);
}

// The show creates a fixture and the loop runs, faults and all, until the
// creation waits for its deferred check (the host regenerates the object
// first); the user then edits a field the creation wrote. The check must
// take the user's value as a later write, not as the creation's write lost.
void World::UserEditsWaitingCreation() {
    ShowCreates();
    for (int32_t round = 0; round < 8 && outcome_.passed; ++round) {
        Tick(20'000);
        if (EditFieldOfWaitingCreation()) return;
        while (executor_->HasJob()) AdvanceWorker();
        Tick(0);
        // Each round is checked as the settling rounds are: the readings
        // begun meanwhile are counted against the checks they follow.
        CheckAfterStep();
        if (EditFieldOfWaitingCreation()) return;
    }
}

// The user edits a field that a creation or repair waiting for its check
// wrote. False when none waits.
bool World::EditFieldOfWaitingCreation() {
    const auto& pending = controller_->CurrentPendingApply();
    if (!pending) return false;
    for (const RGSync::InstructionApplyResult& entry : pending->Apply().instruction_results) {
        if (entry.status != "pending_geometry") continue;
        const std::string& uid =
            entry.created_vectorworks_uid.empty() ? entry.vectorworks_uid : entry.created_vectorworks_uid;
        const VWSdk::ObjectHandle device = sim_.Objects().FindObjectByUuid(uid);
        if (device == VWSdk::kNoObject) continue;
        for (const RGSync::FieldApplyResult& field : entry.fields) {
            if (field.status != "applied" ||
                std::find(kEditedFields.begin(), kEditedFields.end(), field.vw_field) == kEditedFields.end())
                continue;
            Trace("user edits a field of " + uid + " while its creation waits for its check");
            EditDevice(device, field.vw_field);
            return true;
        }
    }
    return false;
}

// The show's leases of the instructions it handed out run out: each is
// handed out again, whether or not its run applied it meanwhile (an
// acknowledgement on its way, or one the host refused to store).
void World::LeasesRunOut() {
    for (const auto& instruction : service_.Show().Instructions()) {
        if (instruction.state == InstructionState::Pulled) requeued_ids_.insert(instruction.instruction_id);
    }
    const int32_t requeued = service_.Show().RequeueUnacknowledged();
    if (requeued > 0) Trace("the leases of " + std::to_string(requeued) + " handed-out instructions ran out");
}

void World::EditDevice(VWSdk::ObjectHandle device, const std::string& field) {
    const std::string value = NextValue();
    const std::string uid = UuidOf(device);
    // The user's own edit is not subject to the faults meant for the
    // plug-in's writes.
    const VWSim::SimFaults faults = std::exchange(sim_.Faults(), VWSim::SimFaults{});
    sim_.Records().WriteParameter(device, field, value);
    sim_.Faults() = faults;
    NoteDrawingWrite(uid, field);
    // A copy that shares the UUID of the device the host finds is not the
    // device reported for it: its edit is the drawing's, not the show's.
    if (sim_.Objects().FindObjectByUuid(uid) == device)
        last_change_[{uid, field}] = {Side::User, value, ++change_counter_};
    Trace("user edits " + uid + " " + field + "=" + value);
    Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
}

void World::UserMoves() {
    const std::vector<VWSdk::ObjectHandle> devices = Devices();
    if (devices.empty()) return;
    const VWSdk::ObjectHandle device = devices[random_.Below(devices.size())];
    const std::string uid = UuidOf(device);
    const size_t axis = random_.Below(kGeometryFields.size());
    // Never 0: the drawing reports no coordinate of 0 over a value.
    const double value = axis == 3 ? 15.0 * static_cast<double>(1 + random_.Below(23))
                                   : 10.5 + static_cast<double>(random_.Below(990));
    const VWSim::SimFaults faults = std::exchange(sim_.Faults(), VWSim::SimFaults{});
    VWSdk::TransformMatrix matrix = sim_.Objects().GetEntityMatrix(device);
    if (axis == 0) matrix.offset.x = value;
    if (axis == 1) matrix.offset.y = value;
    if (axis == 2) matrix.offset.z = value;
    if (axis == 3) {
        const double radians = value * std::numbers::pi / 180.0;
        matrix.x_axis = {std::cos(radians), std::sin(radians), 0.0};
        matrix.y_axis = {-std::sin(radians), std::cos(radians), 0.0};
        matrix.z_axis = {0.0, 0.0, 1.0};
    }
    sim_.Objects().SetEntityMatrix(device, matrix);
    sim_.Faults() = faults;
    NoteDrawingWrite(uid, kGeometryFields[axis]);
    if (sim_.Objects().FindObjectByUuid(uid) == device)
        last_change_[{uid, kGeometryFields[axis]}] = {Side::User, FormatNumber(value), ++change_counter_};
    Trace("user moves " + uid + " " + kGeometryShortNames[axis] + "=" + FormatNumber(value));
    Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
}

void World::UserAdds() {
    VWSim::LightingDeviceSpec spec;
    spec.uuid = "U-new-" + std::to_string(++added_counter_);
    spec.parameters = DeviceFields(std::to_string(200 + added_counter_), NextValue());
    sim_.AddLightingDevice(spec);
    Trace("user adds " + spec.uuid);
    Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
}

void World::UserDeletes() {
    const std::vector<VWSdk::ObjectHandle> devices = Devices();
    if (devices.size() <= 1) return;
    const VWSdk::ObjectHandle device = devices[random_.Below(devices.size())];
    Trace("user deletes " + UuidOf(device));
    const auto before = PrimaryDevices();
    sim_.DeleteUndoably(device);
    NotePrimaryChanges(before);
    Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
}

std::vector<RGSync::Reference::ShowFixture> World::KnownFixtures() {
    std::vector<RGSync::Reference::ShowFixture> fixtures = service_.Show().Fixtures();
    std::erase_if(fixtures, [](const auto& fixture) { return fixture.pending_creation; });
    return fixtures;
}

// The value of a show's update. Now and then a channel with a fraction
// (a positive-only field: 101.1 and 101.2 are two channels, and the
// drawing's value is often the same whole number), now and then the
// device's own channel with a trailing zero (101.10 is channel 10 of 101,
// not 101.1; 102.0 is 102).
std::pair<std::string, std::string> World::ShowFieldValue(const std::string& field,
                                                          const std::string& shown_channel) {
    if (value_random_.Percent(20)) {
        std::string channel =
            std::to_string(101 + value_random_.Below(3)) + "." + std::to_string(1 + value_random_.Below(9));
        if (!shown_channel.empty() && notation_random_.Percent(40)) {
            channel = shown_channel + (shown_channel.find('.') == std::string::npos ? ".0" : "0");
        }
        return {"Channel", channel};
    }
    std::string value = NextValue();
    if (shown_channel.find('.') != std::string::npos && notation_random_.Percent(30))
        return {"Channel", shown_channel + "0"};
    return {field, std::move(value)};
}

void World::ShowUpdates() {
    const auto fixtures = KnownFixtures();
    if (fixtures.empty()) return;
    const auto& fixture = fixtures[random_.Below(fixtures.size())];
    const std::string& picked = kEditedFields[random_.Below(kEditedFields.size())];
    // Now and then the same device twice in a row, so that one batch may
    // write the same field of a device twice.
    const int updates = value_random_.Percent(25) ? 2 : 1;
    for (int i = 0; i < updates; ++i) {
        const auto shown = fixture.fields.find("Channel");
        const auto [field, value] = ShowFieldValue(picked, shown == fixture.fields.end() ? "" : shown->second);
        const auto queued = service_.Show().QueueUpdate(fixture.vectorworks_uid, {{field, value}});
        if (!queued.instruction) return;
        last_change_[{fixture.vectorworks_uid, field}] = {Side::Show, value, ++change_counter_};
        Trace("show updates " + fixture.vectorworks_uid + " " + field + "=" + value);
    }
}

void World::ShowMoves() {
    const auto fixtures = KnownFixtures();
    if (fixtures.empty()) return;
    const auto& fixture = fixtures[random_.Below(fixtures.size())];
    const size_t axis = random_.Below(kGeometryFields.size());
    double value = axis == 3 ? 15.0 * static_cast<double>(1 + random_.Below(23))
                             : 20.25 + static_cast<double>(random_.Below(990));
    // Now and then a rotation of many whole turns and then some, exactly
    // representable (k * 1e18 degrees).
    if (axis == 3 && value_random_.Percent(15)) value = 1e18 * static_cast<double>(1 + value_random_.Below(9));
    const auto queued = service_.Show().QueueUpdate(fixture.vectorworks_uid,
                                                    {{kGeometryShortNames[axis], FormatNumber(value)}});
    if (!queued.instruction) return;
    last_change_[{fixture.vectorworks_uid, kGeometryFields[axis]}] = {Side::Show, FormatNumber(value),
                                                                      ++change_counter_};
    Trace("show moves " + fixture.vectorworks_uid + " " + kGeometryShortNames[axis] + "=" +
          FormatNumber(value));
}

void World::ShowCreates() {
    const auto queued = service_.Show().QueueCreate("Spot", {{"Purpose", NextValue()}});
    Trace("show creates a fixture" +
          std::string(queued.instruction ? "" : " (refused: " + queued.error + ")"));
}

void World::ShowDeletes() {
    const auto fixtures = KnownFixtures();
    if (fixtures.size() <= 1) return;
    const auto& fixture = fixtures[random_.Below(fixtures.size())];
    service_.Show().QueueDelete(fixture.vectorworks_uid);
    Trace("show deletes " + fixture.vectorworks_uid);
}

void World::CloseAndReopen() {
    const std::string text = sim_.DrawingText();
    const auto primaries = PrimaryDevices(true);
    Trace("document closed and reopened");
    Call("OnDocumentClosed", [this] { controller_->OnDocumentClosed(); });
    sim_.CloseDocument(document_);
    Tick(100);
    OpenDocument(document_path_, text);
    NotePrimaryChanges(primaries, true);
    Call("OnDocumentOpened", [this] { controller_->OnDocumentOpened(); });
}

// The user quits with the drawing open and starts the application again:
// the plug-in's memory is gone, the drawing's stored connection is not.
void World::RestartApplication() {
    const std::string text = sim_.DrawingText();
    const auto primaries = PrimaryDevices(true);
    Trace("application quit and started again");
    Call("OnDocumentClosed", [this] { controller_->OnDocumentClosed(); });
    sim_.CloseDocument(document_);
    controller_.reset();
    // What only the plug-in's memory held is gone: an outcome the host could
    // not store, or one whose acknowledgement the service refused for good.
    const int64_t refused_acknowledgements = service_.RefusedAcknowledgements();
    if (settings_writes_refused_ || refused_acknowledgements != refused_acknowledgements_at_start_) ++forgotten_;
    refused_acknowledgements_at_start_ = refused_acknowledgements;
    StartController();
    OpenDocument(document_path_, text);
    NotePrimaryChanges(primaries, true);
    Call("OnDocumentOpened", [this] { controller_->OnDocumentOpened(); });
}

// The user closes the drawing and opens a copy of it from another file: the
// same drawing, its stored connection included, under a new identity.
void World::OpenCopy() {
    const std::string text = sim_.DrawingText();
    const auto primaries = PrimaryDevices(true);
    const std::string path = "/sim/rig-copy-" + std::to_string(++copy_counter_) + ".json";
    Trace("document closed, its copy " + path + " opened");
    // The copy is a drawing of its own: what the plug-in kept of the
    // original's applies is not the copy's.
    ++forgotten_;
    Call("OnDocumentClosed", [this] { controller_->OnDocumentClosed(); });
    sim_.CloseDocument(document_);
    Tick(100);
    OpenDocument(path, text);
    NotePrimaryChanges(primaries, true);
    Call("OnDocumentOpened", [this] { controller_->OnDocumentOpened(); });
    const RGSync::DocumentSyncConfig config = StoredConfig();
    if (RGSync::HasCompleteConnection(config) && (!config.loaded_from_document || config.enabled)) {
        Fail("the copy " + path + " was taken for the drawing it was copied from");
    }
    copy_jobs_before_start_ = executor_->Jobs();
}

void World::ToggleHostFault() {
    VWSim::SimFaults& faults = sim_.Faults();
    faults = VWSim::SimFaults{};
    call_faults_.RefuseCalls({});
    call_faults_.SetHostPermille(0);
    settings_writes_refused_ = false;
    if (fault_percent_ == 0) return;
    switch (random_.Below(7)) {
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
        case 4:
            call_faults_.RefuseCalls({"WriteSavedSetting"});
            settings_writes_refused_ = true;
            Trace("host fault: settings writes refused");
            break;
        case 5: {
            const auto permille = static_cast<uint32_t>(1 + random_.Below(20));
            call_faults_.SetHostPermille(permille);
            settings_writes_refused_ = true;
            Trace("host fault: " + std::to_string(permille) + " in 1000 host calls refused");
            break;
        }
        default:
            Trace("host faults cleared");
            break;
    }
}

void World::WorkloadStep() {
    const uint64_t pick = random_.Below(100);
    Trace("-- step " + std::to_string(step_));
    // From streams of their own, so that the other draws stay as they were.
    if (waiting_creation_random_.Percent(2)) {
        UserEditsWaitingCreation();
        return;
    }
    if (edit_during_run_random_.Percent(4)) {
        UserEditsDuringPulledRun();
        return;
    }
    if (lease_random_.Percent(3)) LeasesRunOut();
    if (pick < 26) {
        Tick(static_cast<int64_t>(random_.Below(8000)));
    } else if (pick < 50) {
        AdvanceWorker();
    } else if (pick < 57) {
        UserEdit();
    } else if (pick < 60) {
        UserMoves();
    } else if (pick < 63) {
        UserAdds();
    } else if (pick < 65) {
        UserDeletes();
    } else if (pick < 71) {
        ShowUpdates();
    } else if (pick < 73) {
        ShowMoves();
    } else if (pick < 75) {
        ShowCreates();
    } else if (pick < 77) {
        ShowDeletes();
    } else if (pick < 80) {
        UserStops();
    } else if (pick < 84) {
        Trace("user starts sync");
        Start();
    } else if (pick < 85) {
        UserResets();
    } else if (pick < 87) {
        CloseAndReopen();
    } else if (pick < 88) {
        OpenCopy();
    } else if (pick < 91) {
        const bool gained = random_.Percent(50);
        Trace(gained ? "focus gained" : "focus lost");
        Call("Focus", [this, gained] { gained ? controller_->OnFocusGained() : controller_->OnFocusLost(); });
    } else if (pick < 96) {
        ToggleHostFault();
    } else {
        fault_percent_ = static_cast<uint32_t>(random_.Below(40));
        Trace("transport faults now " + std::to_string(fault_percent_) + "%");
    }
}

SimulationOutcome World::RunWorkload() {
    Call("OnDocumentOpened", [this] { controller_->OnDocumentOpened(); });
    Start();
    // The first sync completes before the faults start, so that the show
    // knows the devices and its own changes take part in the workload (a
    // loop interrupted every few steps may otherwise never finish one).
    Trace("-- first sync");
    RunUntilQuiet(options_.settle_ticks);
    for (step_ = 1; step_ <= options_.steps && outcome_.passed; ++step_) {
        service_.SetFaultPercent(fault_percent_);
        WorkloadStep();
        StructureStep();
        CheckAfterStep();
    }
    if (outcome_.passed) Settle();
    if (outcome_.passed) CheckAtEnd();
    outcome_.requests = service_.Calls();
    return outcome_;
}

SimulationOutcome World::RunTortureCycle(int64_t fail_call, TransportFault transport_fault) {
    fault_percent_ = 0;
    service_.SetFaultPercent(0);
    service_.UseCallFaults(&call_faults_, transport_fault);
    Call("OnDocumentOpened", [this] { controller_->OnDocumentOpened(); });
    ShowCreates();
    call_faults_.ResetCount();
    if (fail_call == 0) call_faults_.RecordNames();
    call_faults_.FailCallNumber(fail_call);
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

// ---- checks ----

std::string World::DrawingValue(VWSdk::ObjectHandle device, const std::string& field) {
    if (IsGeometryField(field)) {
        const VWSim::Placement placement = sim_.PlacementOf(device);
        const double values[] = {placement.x, placement.y, placement.z, placement.rotation};
        return FormatNumber(values[std::find(kGeometryFields.begin(), kGeometryFields.end(), field) -
                                   kGeometryFields.begin()]);
    }
    for (const VWSim::SimField& entry : sim_.ParametersOf(device)) {
        if (entry.name == field) return entry.value;
    }
    return std::string();
}

void World::CheckApplyBatch(const std::vector<RGSync::FixturePayload>& payloads) {
    std::lock_guard<std::mutex> lock(worker_mutex_);
    recheck_batch_ = !payloads.empty() && payloads.front().creation_recheck;
    if (!recheck_batch_) CheckTargetsAsRead(payloads);
    for (const RGSync::FixturePayload& payload : payloads) {
        const auto pulled = pulled_.find(payload.instruction_id);
        if (pulled == pulled_.end()) continue;
        if (pulled->second.cancel_generation != controller_->CancelGeneration()) {
            Fail("instruction " + payload.instruction_id + " of a stopped run reached the drawing");
        } else if (pulled->second.document_identity != document_identity_) {
            Fail("instruction " + payload.instruction_id + " pulled for " + pulled->second.document_identity +
                 " reached " + document_identity_);
        }
    }
}

// What the apply reports as applied is what the drawing holds, and what it
// reports already current holds the value asked for (by the field's rule: a
// channel of 101.1 is not current for 101.10).
void World::CheckAppliedValues(const RGSync::ApplyResult& result) {
    // Only the last word of the batch on each device and field counts: a
    // later instruction of the same batch may change or delete it again.
    struct Claim {
        std::string instruction_id;
        std::string value;
        std::string status;
    };
    std::map<std::pair<std::string, std::string>, Claim> claims;
    std::set<std::string> touched_later;
    for (auto entry = result.instruction_results.rbegin(); entry != result.instruction_results.rend();
         ++entry) {
        const bool created = !entry->created_vectorworks_uid.empty();
        const std::string& uid = created ? entry->created_vectorworks_uid : entry->vectorworks_uid;
        // A creation still waiting for its geometry has written its fields
        // but not read them back yet: its "applied" fields are verified by
        // the re-check that completes it, not claimed now.
        const bool skip = entry->status == "pending_geometry";
        for (const RGSync::FieldApplyResult& field : entry->fields) {
            if (skip || touched_later.contains(uid + "\n" + field.vw_field) || !IsCheckedField(field.vw_field)) {
                continue;
            }
            if (field.status == "applied") {
                claims.try_emplace({uid, field.vw_field},
                                   Claim{entry->instruction_id,
                                         field.has_observed_value ? field.observed_value : field.value, "applied"});
            } else if (field.status == "already_current" && !created && !IsGeometryField(field.vw_field)) {
                // Nothing was written: the drawing held the value asked for.
                // (A creation's check comes later than its writes, after
                // edits the user may have made since.)
                claims.try_emplace({uid, field.vw_field},
                                   Claim{entry->instruction_id, field.value, "already current"});
            }
        }
        for (const RGSync::FieldApplyResult& field : entry->fields)
            touched_later.insert(uid + "\n" + field.vw_field);
        // A later deletion leaves the device's pasted copy, if any, as the
        // device of that UUID: earlier writes are not judged on the copy.
        const bool deleted = entry->status == "applied" && entry->message == RGSync::kObjectDeletedMessage;
        if (deleted || (entry->status != "applied" && entry->status != "already_current" && entry->status != "partial")) {
            for (const std::string& field : kEditedFields) touched_later.insert(uid + "\n" + field);
            for (const std::string& field : kGeometryFields) touched_later.insert(uid + "\n" + field);
            touched_later.insert(uid + "\nChannel");
        }
    }
    for (const auto& [key, claim] : claims) {
        const VWSdk::ObjectHandle device = sim_.Objects().FindObjectByUuid(key.first);
        if (device == VWSdk::kNoObject) continue;  // deleted later in the batch
        if (UuidShared(key.first)) continue;
        const std::string drawn = DrawingValue(device, key.second);
        if (!SameValue(key.second, drawn, claim.value)) {
            Fail("instruction " + claim.instruction_id + " reports " + key.first + " " + key.second + "='" +
                 claim.value + "' " + claim.status + ", the drawing holds '" + drawn + "'");
        }
    }
    NoteAppliedWrites(result);
}

void World::CheckAcknowledgements() {
    for (const auto& instruction : service_.Show().Instructions()) {
        const std::set<std::string> ids(instruction.acknowledgement_ids.begin(),
                                        instruction.acknowledgement_ids.end());
        if (static_cast<int32_t>(ids.size()) > instruction.pull_count) {
            Fail("instruction " + instruction.instruction_id + " acknowledged " + std::to_string(ids.size()) +
                 " times after " + std::to_string(instruction.pull_count) + " pulls");
        }
    }
}

bool World::UuidShared(const std::string& uid) {
    size_t carriers = 0;
    for (const VWSdk::ObjectHandle object : Devices()) {
        if (UuidOf(object) == uid && ++carriers > 1) return true;
    }
    return false;
}

void World::CheckAfterStep() {
    for (const std::string& violation : host_.violations) Fail(violation);
    for (const std::string& violation : call_faults_.TakeViolations()) Fail(violation);
    if (service_.MainThreadCalls() != 0) Fail("the transport was called on the main thread");
    if (copy_jobs_before_start_ && executor_->Jobs() != *copy_jobs_before_start_)
        Fail("the copied drawing synced before the user chose Start Sync");
    try {
        (void)StoredConfig();
    } catch (const std::exception& error) {
        Fail(std::string("the stored configuration cannot be read: ") + error.what());
    }
    CheckAcknowledgements();
    CheckNoDeviceDropped();
    CheckNoFieldBlanked();
    CheckAcknowledgementTruth();
}

// The show never loses the fixture of a device that is still in the drawing:
// a UUID in the drawing at two checks in a row was there throughout (the
// show's UUIDs are never reused, and nothing reads the drawing between a
// deletion and its undo in one step; a copy that shares the UUID keeps it in
// the drawing), so it was there when every observation since the last check
// was read, and a removal can only come from a device the plug-in left out.
void World::CheckNoDeviceDropped() {
    ++device_checks_;
    std::set<std::string> shown;
    for (const auto& fixture : KnownFixtures()) shown.insert(fixture.vectorworks_uid);
    // A fixture the show deleted, whose device the drawing deleted, may
    // leave a pasted copy with its UUID: that copy is reported afresh.
    std::set<std::string> deleted_by_show;
    for (const auto& instruction : service_.Show().Instructions()) {
        if (instruction.operation == "delete_object" && instruction.status == "applied")
            deleted_by_show.insert(instruction.vectorworks_uid);
    }
    // An observation the show takes in may have been read some readings
    // ago: a device is owed to the show only when it was in the drawing
    // throughout every reading that may still be on its way.
    const uint64_t oldest_reading =
        readings_begun_after_.empty() ? device_checks_ : readings_begun_after_.front();
    std::map<std::string, uint64_t> present_since;
    std::set<std::string> now;
    for (const VWSdk::ObjectHandle device : Devices()) {
        const std::string uid = UuidOf(device);
        const auto before = present_since_.find(uid);
        const uint64_t since = before == present_since_.end() ? device_checks_ : before->second;
        present_since[uid] = since;
        if (shown_devices_.contains(uid) && !shown.contains(uid) && since <= oldest_reading &&
            !deleted_by_show.contains(uid))
            Fail("the show dropped device " + uid + ", which is in the drawing " + DescribePlace(uid));
        if (shown.contains(uid)) now.insert(uid);
    }
    shown_devices_ = std::move(now);
    present_since_ = std::move(present_since);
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
// instruction waiting for the drawing or its acknowledgement, no failure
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
    return service_.Show().AllInstructionsAcknowledged();
}

void World::CheckAtEnd() {
    step_ = options_.steps + options_.settle_ticks;
    for (const auto& instruction : service_.Show().Instructions()) {
        if (instruction.state != InstructionState::Acknowledged) {
            Fail("instruction " + instruction.instruction_id + " (" + instruction.operation +
                 ") never acknowledged after the loop settled (pulled " +
                 std::to_string(instruction.pull_count) + " times, last status '" + instruction.status +
                 "': " + instruction.message + ")");
        }
    }
    // A requeued instruction is applied again with the values it was queued
    // with, after any later edit of the user: those fields are the show's.
    std::set<std::pair<std::string, std::string>> replayed;
    // An instruction the show queued before the user's edit but handed out
    // after it wins: the show decides such conflicts, not the drawing.
    std::map<std::pair<std::string, std::string>, uint64_t> show_delivered_at;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        for (const auto& instruction : service_.Show().Instructions()) {
            const std::string& uid = instruction.created_vectorworks_uid.empty()
                                         ? instruction.vectorworks_uid
                                         : instruction.created_vectorworks_uid;
            const bool requeued = requeued_ids_.contains(instruction.instruction_id);
            const auto pulled = last_pulled_at_.find(instruction.instruction_id);
            for (const auto& [field, value] : instruction.values) {
                if (requeued) replayed.insert({uid, field});
                if (pulled == last_pulled_at_.end()) continue;
                uint64_t& at = show_delivered_at[{uid, field}];
                at = std::max(at, pulled->second);
            }
        }
    }
    std::map<std::string, RGSync::Reference::ShowFixture> show;
    for (auto& fixture : KnownFixtures()) show[fixture.vectorworks_uid] = fixture;
    std::set<std::string> drawing_uids;
    std::vector<std::string> checked = kEditedFields;
    checked.insert(checked.end(), kGeometryFields.begin(), kGeometryFields.end());
    checked.push_back("Channel");
    for (const VWSdk::ObjectHandle object : Devices()) {
        const std::string uid = UuidOf(object);
        // Objects that share a UUID are one device: the one the host finds.
        if (!drawing_uids.insert(uid).second) continue;
        const VWSdk::ObjectHandle device = sim_.Objects().FindObjectByUuid(uid);
        const auto found = show.find(uid);
        if (found == show.end()) {
            Fail("device " + uid + " of the drawing is not in the show " + DescribePlace(uid));
            continue;
        }
        for (const std::string& field : checked) {
            const std::string drawn = DrawingValue(device, field);
            const auto shown = found->second.fields.find(field);
            const std::string show_value =
                shown == found->second.fields.end() ? std::string() : shown->second;
            if (!SameValue(field, drawn, show_value)) {
                Fail("device " + uid + " " + field + ": drawing '" + drawn + "', show '" + show_value + "'");
            }
            const auto last = last_change_.find({uid, field});
            if (last != last_change_.end() && last->second.side == Side::User && !pasted_uids_.contains(uid) &&
                !SameValue(field, drawn, last->second.value) && !replayed.contains({uid, field}) &&
                show_delivered_at[{uid, field}] < last->second.order) {
                Fail("the user's edit of " + uid + " " + field + " to '" + last->second.value + "' was lost");
            }
        }
    }
    for (const auto& [uid, fixture] : show) {
        if (!drawing_uids.contains(uid)) Fail("fixture " + uid + " of the show is not in the drawing");
    }
}

}  // namespace RGSyncSim
