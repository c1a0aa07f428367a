/*
 * Turns a user's update, delete or create request into an instruction appended to the show's list,
 * in the queued state. Each Queue method takes the mutex first, checks the request, fills a
 * ShowInstruction, passes it to AddInstruction and then hands the lock to Changed. Field names go
 * through BuildValues and ResolveField, which only read the show. A refused request returns no
 * instruction and an error text, and leaves the show as it was. Creation also registers a pending
 * fixture, which the other two commands refuse while its flag is set.
 */
#include "reference_service/show_model.h"

#include <algorithm>
#include <utility>

// The commands of the desktop user: each queues one apply instruction.

namespace RGSync::Reference {

namespace {

constexpr const char* kPlaceholderUidPrefix = "rigbinder-pending-";

// The canonical geometry key of a short form (x, y, z, rot), else the name.
std::string ExpandGeometryShortForm(const std::string& name) {
    if (name == "x") return "x_coordinate";
    if (name == "y") return "y_coordinate";
    if (name == "z") return "z_coordinate";
    if (name == "rot") return "rotation";
    return name;
}

void AddUnique(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) {
        list.push_back(value);
    }
}

}  // namespace

// Tries the name as a canonical key first, so a key wins over a Vectorworks field spelled the
// same. Otherwise the name itself is taken as the Vectorworks field.
std::optional<ReferenceShow::ResolvedField> ReferenceShow::ResolveField(const std::string& name,
                                                                         std::string& error) const {
    const std::string key = ExpandGeometryShortForm(name);
    if (const auto mapped = field_mapping_.find(key); mapped != field_mapping_.end()) {
        if (mapped->second.empty()) {
            error = "the field mapping has no Vectorworks field for " + key;
            return std::nullopt;
        }
        ResolvedField resolved{mapped->second, {}};
        // Several keys may map to one field; all of them are collected, the requested one
        // included, because one write changes the value behind each.
        for (const auto& [other_key, field] : field_mapping_) {
            if (field == mapped->second) {
                resolved.keys.push_back(other_key);
            }
        }
        return resolved;
    }
    // A short form that reaches this point has no mapping: "x" became "x_coordinate", which was
    // not found, so it is refused rather than written to a field called "x".
    if (key != name || name.empty()) {
        error = name.empty() ? "a field name is empty" : "the field mapping has no Vectorworks field for " + key;
        return std::nullopt;
    }
    // A Vectorworks field name: with the canonical keys that map to it, if any.
    ResolvedField resolved{name, {}};
    for (const auto& [other_key, field] : field_mapping_) {
        if (field == name) {
            resolved.keys.push_back(other_key);
        }
    }
    return resolved;
}

// Later assignments to the same Vectorworks field overwrite earlier ones, while its keys are
// listed once. On failure the instruction may be partly filled, so callers must discard it.
bool ReferenceShow::BuildValues(const std::vector<FieldAssignment>& assignments, ShowInstruction& instruction,
                                std::string& error) const {
    for (const FieldAssignment& assignment : assignments) {
        const std::optional<ResolvedField> resolved = ResolveField(assignment.name, error);
        if (!resolved) {
            return false;
        }
        instruction.values[resolved->vw_field] = assignment.value;
        for (const std::string& key : resolved->keys) {
            AddUnique(instruction.field_keys, key);
        }
    }
    return true;
}

// Call with mutex_ held. The id is one more than the list index: the first instruction is "ins-1"
// at index 0. Both are taken from the size before the push, so the index entry must be written
// first.
ShowInstruction& ReferenceShow::AddInstruction(ShowInstruction instruction) {
    instruction.instruction_id = "ins-" + std::to_string(instructions_.size() + 1);
    instruction.state = InstructionState::Queued;
    instruction_index_[instruction.instruction_id] = instructions_.size();
    instructions_.push_back(std::move(instruction));
    ++queued_count_;
    queued_changed_.notify_all();
    return instructions_.back();
}

QueueResult ReferenceShow::QueueUpdate(const std::string& fixture_ref, const std::vector<FieldAssignment>& assignments) {
    std::unique_lock<std::mutex> lock(mutex_);
    const ShowFixture* fixture = FindLocked(fixture_ref);
    if (fixture == nullptr) {
        return {std::nullopt, "no fixture " + fixture_ref};
    }
    if (fixture->pending_creation) {
        return {std::nullopt, "fixture #" + std::to_string(fixture->fixture_id) + " is not in the drawing yet"};
    }
    if (assignments.empty()) {
        return {std::nullopt, "no field to change"};
    }
    ShowInstruction instruction;
    instruction.operation = "update_fields";
    instruction.fixture_id = fixture->fixture_id;
    instruction.vectorworks_uid = fixture->vectorworks_uid;
    instruction.rigbinder_fixture_id = fixture->rigbinder_fixture_id;
    std::string error;
    if (!BuildValues(assignments, instruction, error)) {
        return {std::nullopt, error};
    }
    // The result is built before Changed receives the lock, while the returned reference is still
    // protected by it.
    QueueResult result{AddInstruction(std::move(instruction)), ""};
    Changed(lock);
    return result;
}

QueueResult ReferenceShow::QueueDelete(const std::string& fixture_ref) {
    std::unique_lock<std::mutex> lock(mutex_);
    const ShowFixture* fixture = FindLocked(fixture_ref);
    if (fixture == nullptr) {
        return {std::nullopt, "no fixture " + fixture_ref};
    }
    if (fixture->pending_creation) {
        return {std::nullopt, "fixture #" + std::to_string(fixture->fixture_id) + " is not in the drawing yet"};
    }
    ShowInstruction instruction;
    instruction.operation = "delete_object";
    instruction.fixture_id = fixture->fixture_id;
    instruction.vectorworks_uid = fixture->vectorworks_uid;
    instruction.rigbinder_fixture_id = fixture->rigbinder_fixture_id;
    QueueResult result{AddInstruction(std::move(instruction)), ""};
    Changed(lock);
    return result;
}

QueueResult ReferenceShow::QueueCreate(const std::string& symbol_name, const std::vector<FieldAssignment>& assignments) {
    std::unique_lock<std::mutex> lock(mutex_);
    ShowInstruction instruction;
    instruction.operation = "create_object";
    instruction.symbol_name = symbol_name;
    std::string error;
    // Checked before a fixture id is drawn, so a refused creation uses up no number. Unlike an
    // update, a creation may have no assignments.
    if (!BuildValues(assignments, instruction, error)) {
        return {std::nullopt, error};
    }
    ShowFixture fixture;
    fixture.fixture_id = next_fixture_id_++;
    // Stands in as the uid while the object is not yet in the drawing; fixture 7 gets
    // "rigbinder-pending-7".
    fixture.vectorworks_uid = kPlaceholderUidPrefix + std::to_string(fixture.fixture_id);
    fixture.rigbinder_fixture_id = NewIdentity();
    fixture.symbol_name = symbol_name;
    fixture.fields = instruction.values;
    fixture.pending_creation = true;
    instruction.fixture_id = fixture.fixture_id;
    instruction.vectorworks_uid = fixture.vectorworks_uid;
    instruction.rigbinder_fixture_id = fixture.rigbinder_fixture_id;
    IndexFixture(fixture);
    // Records the index the instruction is about to get, so this must run before AddInstruction
    // grows the list.
    creation_of_fixture_[fixture.fixture_id] = instructions_.size();
    fixtures_.emplace(fixture.fixture_id, std::move(fixture));
    QueueResult result{AddInstruction(std::move(instruction)), ""};
    Changed(lock);
    return result;
}

}  // namespace RGSync::Reference
