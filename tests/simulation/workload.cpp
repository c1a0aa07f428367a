// The workload: a table of the kinds of step users, the show and time take,
// each with its weight, and the steps themselves. A kind added to the table
// leaves the others' weights as they were.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "drawing_view.h"
#include "field_rules.h"
#include "state/connection_blob.h"
#include "state/document_sync_config_store.h"
#include "world.h"

namespace RGSyncSim {
namespace {

using RGSync::Reference::InstructionState;

VWSim::FieldFault FieldFault(VWSim::FieldFaultKind kind, const std::string& field) {
    VWSim::FieldFault fault;
    fault.kind = kind;
    fault.field = field;
    return fault;
}

}  // namespace

const std::vector<World::StepKind>& World::StepKinds() {
    static const std::vector<StepKind> kinds = {
        {"idle tick", 26, &World::IdleTick},
        {"the job advances", 24, &World::AdvanceWorker},
        {"user edits a field", 7, &World::UserEdit},
        {"user moves a device", 3, &World::UserMoves},
        {"user adds a device", 3, &World::UserAdds},
        {"user deletes a device", 2, &World::UserDeletes},
        {"user draws objects that are not devices", 1, &World::UserDrawsOtherObjects},
        {"show updates a field", 6, &World::ShowUpdates},
        {"show moves a fixture", 2, &World::ShowMoves},
        {"show creates a fixture", 2, &World::ShowCreates},
        {"show deletes a fixture", 2, &World::ShowDeletes},
        {"user stops sync", 3, &World::UserStops},
        {"user starts sync", 4, &World::UserStarts},
        {"user resets", 1, &World::UserResets},
        {"drawing closed and reopened", 2, &World::CloseAndReopen},
        {"a copy of the drawing opened", 1, &World::OpenCopy},
        {"focus changes", 3, &World::FocusChanges},
        {"leases run out", 3, &World::LeasesRunOut},
        {"user edits a creation waiting for its check", 2, &World::UserEditsWaitingCreation},
        {"user keeps editing while the drawing is read", 2, &World::UserEditsThroughReading},
        {"user edits while a run holds the show's change", 4, &World::UserEditsDuringPulledRun},
        {"user moves a device across layers", 4, &World::MoveAcrossLayers, true},
        {"user groups devices", 2, &World::GroupDevices, true},
        {"user ungroups devices", 2, &World::UngroupDevices, true},
        {"user changes the stacking order", 2, &World::ChangeStackingOrder, true},
        {"user pastes a copy", 2, &World::PasteCopy, true},
        {"user changes layers", 2, &World::ChangeLayers, true},
        {"user undoes a deletion", 2, &World::UndoDeletion, true},
        {"the loop runs until the drawing applies", 0, &World::RunUntilApplied},
    };
    return kinds;
}

const World::StepKind* World::StepKindNamed(const std::string& name) {
    const std::vector<StepKind>& kinds = StepKinds();
    const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const StepKind& k) { return k.name == name; });
    return kind == kinds.end() ? nullptr : &*kind;
}

void World::WorkloadStep() {
    Trace("-- step " + std::to_string(step_));
    const std::vector<StepKind>& kinds = StepKinds();
    uint64_t total = 0;
    for (const StepKind& kind : kinds) total += kind.weight;
    uint64_t pick = workload_random_.Below(total);
    for (const StepKind& kind : kinds) {
        if (pick < kind.weight) return PlayStep(kind);
        pick -= kind.weight;
    }
}

// A change of the structure keeps the objects it moves, as the application
// does; what the application refuses the user (a group nested too deep)
// changes nothing.
void World::PlayStep(const StepKind& kind) {
    if (!kind.changes_structure) return (this->*kind.play)();
    const auto before = PrimaryDevices(sim_);
    try {
        (this->*kind.play)();
    } catch (const VWSdk::HostError& refused) {
        Trace(std::string("  the application refused: ") + refused.what());
    }
    NotePrimaryChanges(before);
}

void World::ApplyFaultChanges() {
    for (; next_fault_change_ < plan_.changes.size() && plan_.changes[next_fault_change_].step <= step_;
         ++next_fault_change_) {
        const FaultChange& change = plan_.changes[next_fault_change_];
        if (change.host) ApplyHostFault(*change.host);
        if (change.transport_percent) {
            fault_percent_ = *change.transport_percent;
            Trace("transport faults now " + std::to_string(fault_percent_) + "%");
        }
    }
}

void World::ApplyHostFault(const HostFaultChange& change) {
    VWSim::SimFaults& faults = sim_.Faults();
    faults = VWSim::SimFaults{};
    call_faults_.RefuseCalls({});
    call_faults_.SetHostPermille(0);
    settings_writes_refused_ = false;
    switch (change.kind) {
        case HostFault::FieldWritesRefused:
            faults.field_faults.push_back(FieldFault(VWSim::FieldFaultKind::ThrowOnWrite, change.field));
            break;
        case HostFault::PurposeWritesIgnored:
            faults.field_faults.push_back(FieldFault(VWSim::FieldFaultKind::IgnoreWrite, "Purpose"));
            break;
        case HostFault::DeviceDataCommitRefused:
            faults.device_data_refuses_commit = true;
            break;
        case HostFault::LateGeometry:
            faults.geometry_delay_ticks = change.geometry_delay_ticks;
            break;
        case HostFault::SettingsWritesRefused:
            call_faults_.RefuseCalls({"WriteSavedSetting"});
            settings_writes_refused_ = true;
            break;
        case HostFault::HostCallsRefused:
            call_faults_.SetHostPermille(change.permille);
            settings_writes_refused_ = true;
            break;
        case HostFault::Cleared:
            break;
    }
    Trace(DescribeHostFault(change));
}

void World::IdleTick() {
    Tick(static_cast<int64_t>(workload_random_.Below(8000)));
}

void World::RunUntilApplied() {
    const int64_t before = batches_applied_;
    for (int32_t round = 0; round < options_.settle_ticks && outcome_.passed; ++round) {
        Tick(20'000);
        if (batches_applied_ != before) return;
        while (executor_->HasJob()) AdvanceWorker();
        Tick(0);
        if (batches_applied_ != before) return;
        CheckAfterStep();
    }
}

// The user keeps editing while the loop reads the drawing slice by slice:
// edits, deletions, a deletion undone, layers changed between the slices, so
// that the reading starts over or falls back to listing the devices.
void World::UserEditsThroughReading() {
    static const char* const kBetweenSlices[] = {"user edits a field", "user deletes a device",
                                                 "user undoes a deletion", "user changes layers"};
    for (int32_t round = 0; round < 12 && outcome_.passed; ++round) {
        Tick(static_cast<int64_t>(user_random_.Below(3000)));
        PlayStep(*StepKindNamed(kBetweenSlices[user_random_.Below(std::size(kBetweenSlices))]));
        AdvanceWorker();
        // Each round is checked, as the settling rounds are: a device deleted
        // and brought back within the step is not owed to a reading made
        // while it was gone.
        CheckAfterStep();
    }
}

// The show changes a device and the loop runs until a run has pulled the
// change and waits to hand its result over; the user then edits that
// device, or another one, before the result is processed.
void World::UserEditsDuringPulledRun() {
    SeededRandom& random = during_run_random_;
    const auto fixtures = KnownFixtures(service_.Show());
    if (fixtures.empty()) return;
    const auto& fixture = fixtures[random.Below(fixtures.size())];
    const std::string& field = kEditedFields[random.Below(kEditedFields.size())];
    const std::string value = NextValue();
    const auto queued = service_.Show().QueueUpdate(fixture.vectorworks_uid, {{field, value}});
    if (!queued.instruction) return;
    Tell([&](Checker& checker) { checker.ShowQueued(fixture.vectorworks_uid, field, value); });
    const std::string id = queued.instruction->instruction_id;
    const bool edit_target = random.Percent(50);
    Trace("show updates " + fixture.vectorworks_uid + " " + field + "=" + value + "; the user edits " +
          (edit_target ? "it" : "another device") + " once a run has pulled it");
    const auto pulled = [&] {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        return pulled_by_runs_.contains(id);
    };
    for (int32_t round = 0; round < 8 && outcome_.passed; ++round) {
        Tick(static_cast<int64_t>(random.Below(3000)));
        while (executor_->HasJob() && !pulled()) AdvanceWorker();
        if (pulled() && executor_->HasJob()) {
            const VWSdk::ObjectHandle target = sim_.Objects().FindObjectByUuid(fixture.vectorworks_uid);
            std::vector<VWSdk::ObjectHandle> others = Devices(sim_);
            std::erase_if(others, [&](VWSdk::ObjectHandle device) {
                return UuidOf(sim_, device) == fixture.vectorworks_uid;
            });
            const std::string& edited = kEditedFields[random.Below(kEditedFields.size())];
            if (edit_target && target != VWSdk::kNoObject) {
                EditDevice(target, edited);
            } else if (!others.empty()) {
                EditDevice(others[random.Below(others.size())], edited);
            }
            while (executor_->HasJob()) AdvanceWorker();
            Tick(0);
            Trace(std::string("  the edited run ") +
                  (instructions_applied_.contains(id) ? "carried out " : "did not carry out ") + id);
            CheckAfterStep();
            return;
        }
        Tick(0);
        CheckAfterStep();
        if (pulled()) return;
    }
}

void World::UserStarts() {
    Trace("user starts sync");
    Start();
}

void World::FocusChanges() {
    const bool gained = user_random_.Percent(50);
    Trace(gained ? "focus gained" : "focus lost");
    Call("Focus", [this, gained] { gained ? controller_->OnFocusGained() : controller_->OnFocusLost(); });
}

std::string World::NextValue() {
    return "v" + std::to_string(++value_counter_);
}

std::string World::TypedValue() {
    static const std::vector<std::string> kMemberNames = {"vectorworks_uid", "sync_run_id", "rigbinder_fixture_id",
                                                          "fields", R"({"vectorworks_uid":"U-1"})"};
    if (!text_random_.Percent(8)) return NextValue();
    return kMemberNames[text_random_.Below(kMemberNames.size())];
}

// Many objects that are not devices, between the devices in the search order
// from now on (the active layer's stacking order).
void World::UserDrawsOtherObjects() {
    const uint64_t count = 1 + user_random_.Below(150);
    const VWSdk::ObjectHandle layer = sim_.Layers().GetActiveLayer();
    for (uint64_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i % 50) * 7.0;
        sim_.AddRectangle(layer, {{x, 50.0, 0.0}, {x + 5.0, 55.0, 0.0}});
    }
    DrawingEdited("user draws " + std::to_string(count) + " rectangles");
}

void World::UserEdit() {
    const std::vector<VWSdk::ObjectHandle> devices = Devices(sim_);
    if (devices.empty()) return;
    const VWSdk::ObjectHandle device = devices[user_random_.Below(devices.size())];
    const std::string& field = kEditedFields[user_random_.Below(kEditedFields.size())];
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
        if (RGSync::WireText(entry.status) != "pending_geometry") continue;
        const std::string& uid =
            entry.created_vectorworks_uid.empty() ? entry.vectorworks_uid : entry.created_vectorworks_uid;
        const VWSdk::ObjectHandle device = sim_.Objects().FindObjectByUuid(uid);
        if (device == VWSdk::kNoObject) continue;
        for (const RGSync::FieldApplyResult& field : entry.fields) {
            if (RGSync::WireText(field.status) != "applied" ||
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
    std::vector<std::string> handed_out;
    for (const auto& instruction : service_.Show().Instructions()) {
        if (instruction.state == InstructionState::Pulled) handed_out.push_back(instruction.instruction_id);
    }
    Tell([&](Checker& checker) { checker.LeasesRanOut(handed_out); });
    const int32_t requeued = service_.Show().RequeueUnacknowledged();
    if (requeued > 0) Trace("the leases of " + std::to_string(requeued) + " handed-out instructions ran out");
}

void World::EditDevice(VWSdk::ObjectHandle device, const std::string& field) {
    const std::string value = TypedValue();
    const std::string uid = UuidOf(sim_, device);
    // The user's own edit is not subject to the faults meant for the
    // plug-in's writes.
    const VWSim::SimFaults faults = std::exchange(sim_.Faults(), VWSim::SimFaults{});
    sim_.Records().WriteParameter(device, field, value);
    sim_.Faults() = faults;
    const bool on_device = sim_.Objects().FindObjectByUuid(uid) == device;
    Tell([&](Checker& checker) { checker.UserWrote(uid, field, value, on_device); });
    Trace("user edits " + uid + " " + field + "=" + value);
    Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
}

void World::UserMoves() {
    const std::vector<VWSdk::ObjectHandle> devices = Devices(sim_);
    if (devices.empty()) return;
    const VWSdk::ObjectHandle device = devices[user_random_.Below(devices.size())];
    const std::string uid = UuidOf(sim_, device);
    const size_t axis = user_random_.Below(kGeometryFields.size());
    // Never 0: the drawing reports no coordinate of 0 over a value.
    const double value = axis == 3 ? 15.0 * static_cast<double>(1 + user_random_.Below(23))
                                   : 10.5 + static_cast<double>(user_random_.Below(990));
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
    const bool on_device = sim_.Objects().FindObjectByUuid(uid) == device;
    Tell([&](Checker& checker) { checker.UserWrote(uid, kGeometryFields[axis], FormatNumber(value), on_device); });
    Trace("user moves " + uid + " " + kGeometryShortNames[axis] + "=" + FormatNumber(value));
    Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
}

void World::UserAdds() {
    VWSim::LightingDeviceSpec spec;
    spec.uuid = "U-new-" + std::to_string(++added_counter_);
    spec.parameters = {{"Symbol Name", "Spot"}, {"Channel", std::to_string(200 + added_counter_)},
                       {"Purpose", NextValue()}, {"Color", "R02"}, {"Position", "FOH"}, {"Gobo 1", ""}};
    sim_.AddLightingDevice(spec);
    Trace("user adds " + spec.uuid);
    Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
}

void World::UserDeletes() {
    const std::vector<VWSdk::ObjectHandle> devices = Devices(sim_);
    if (devices.size() <= 1) return;
    const VWSdk::ObjectHandle device = devices[user_random_.Below(devices.size())];
    Trace("user deletes " + UuidOf(sim_, device));
    const auto before = PrimaryDevices(sim_);
    sim_.DeleteUndoably(device);
    NotePrimaryChanges(before);
    Call("OnDrawingEdited", [this] { controller_->OnDrawingEdited("vw_edit"); });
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
    // Now and then a text that reads like a number, or one equal to the last
    // as a number and different as a text (3.1 and 3.10, 012 and 12), or one
    // of the protocol's member names.
    static const std::vector<std::string> kTexts = {"3.1", "3.10", "12.5", "12.50", "012", "12",
                                                    "vectorworks_uid", "sync_run_id"};
    if (text_random_.Percent(10)) value = kTexts[text_random_.Below(kTexts.size())];
    return {field, std::move(value)};
}

void World::ShowUpdates() {
    const auto fixtures = KnownFixtures(service_.Show());
    if (fixtures.empty()) return;
    const auto& fixture = fixtures[show_random_.Below(fixtures.size())];
    const std::string& picked = kEditedFields[show_random_.Below(kEditedFields.size())];
    // Now and then the same device twice in a row, so that one batch may
    // write the same field of a device twice.
    const int updates = value_random_.Percent(25) ? 2 : 1;
    for (int i = 0; i < updates; ++i) {
        const auto shown = fixture.fields.find("Channel");
        const auto [field, value] = ShowFieldValue(picked, shown == fixture.fields.end() ? "" : shown->second);
        const auto queued = service_.Show().QueueUpdate(fixture.vectorworks_uid, {{field, value}});
        if (!queued.instruction) return;
        Tell([&](Checker& checker) { checker.ShowQueued(fixture.vectorworks_uid, field, value); });
        Trace("show updates " + fixture.vectorworks_uid + " " + field + "=" + value);
    }
}

void World::ShowMoves() {
    const auto fixtures = KnownFixtures(service_.Show());
    if (fixtures.empty()) return;
    const auto& fixture = fixtures[show_random_.Below(fixtures.size())];
    const size_t axis = show_random_.Below(kGeometryFields.size());
    double value = axis == 3 ? 15.0 * static_cast<double>(1 + show_random_.Below(23))
                             : 20.25 + static_cast<double>(show_random_.Below(990));
    // Now and then a rotation of many whole turns and then some, exactly
    // representable (k * 1e18 degrees).
    if (axis == 3 && value_random_.Percent(15)) value = 1e18 * static_cast<double>(1 + value_random_.Below(9));
    const auto queued = service_.Show().QueueUpdate(fixture.vectorworks_uid,
                                                    {{kGeometryShortNames[axis], FormatNumber(value)}});
    if (!queued.instruction) return;
    Tell([&](Checker& checker) {
        checker.ShowQueued(fixture.vectorworks_uid, kGeometryFields[axis], FormatNumber(value));
    });
    Trace("show moves " + fixture.vectorworks_uid + " " + kGeometryShortNames[axis] + "=" + FormatNumber(value));
}

void World::ShowCreates() {
    const auto queued = service_.Show().QueueCreate("Spot", {{"Purpose", NextValue()}});
    Trace("show creates a fixture" + std::string(queued.instruction ? "" : " (refused: " + queued.error + ")"));
}

void World::ShowDeletes() {
    const auto fixtures = KnownFixtures(service_.Show());
    if (fixtures.size() <= 1) return;
    const auto& fixture = fixtures[show_random_.Below(fixtures.size())];
    service_.Show().QueueDelete(fixture.vectorworks_uid);
    Trace("show deletes " + fixture.vectorworks_uid);
}

void World::CloseAndReopen() {
    const std::string text = sim_.DrawingText();
    const auto primaries = PrimaryDevices(sim_, true);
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
    const auto primaries = PrimaryDevices(sim_, true);
    Trace("application quit and started again");
    Call("OnDocumentClosed", [this] { controller_->OnDocumentClosed(); });
    sim_.CloseDocument(document_);
    controller_.reset();
    // What only the plug-in's memory held is gone: an outcome the host could
    // not store, or one whose acknowledgement the service refused for good.
    const int64_t refused_acknowledgements = service_.RefusedAcknowledgements();
    if (settings_writes_refused_ || refused_acknowledgements != refused_acknowledgements_at_start_)
        Tell([](Checker& checker) { checker.MemoryLost(); });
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
    const auto primaries = PrimaryDevices(sim_, true);
    const std::string path = "/sim/rig-copy-" + std::to_string(++copy_counter_) + ".json";
    Trace("document closed, its copy " + path + " opened");
    // The copy is a drawing of its own: what the plug-in kept of the
    // original's applies is not the copy's.
    Tell([](Checker& checker) { checker.MemoryLost(); });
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

}  // namespace RGSyncSim
