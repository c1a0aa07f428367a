/*
 * Turns the results of an applied batch, or a set of changed devices, into one line of text for
 * the sync log. For a batch, the results are grouped by the operation of their payload, a writer
 * supplies each device's name and changed fields, and a bounded list appends them to the entry
 * until its byte limit. The bounded lists write straight into the entry's own string, so the
 * sentence around the items counts against the same limit. Devices that no longer fit are counted
 * instead of named. Nothing is kept between calls.
 */
#include "sync/activity_log_entries.h"

#include <algorithm>
#include <array>

namespace RGSync {
namespace {

// Room the applied list leaves for the instructions that could not be applied.
constexpr size_t kFailureListRoom = 90;
// Changed fields named for one device before the rest are counted.
constexpr size_t kFieldsNamed = 4;

// Canonical keys, looked up in the field mappings to find the drawing's own field names. A change
// to a field mapped from one of them, rotation included, is told as "moved" and not by its name.
constexpr std::array<std::string_view, 4> kGeometryKeys = {"x_coordinate", "y_coordinate", "z_coordinate",
                                                           "rotation"};

// Only the space: tabs and line breaks are found by ControlWidth.
bool IsBlank(char c) { return c == ' '; }

// The length of the control character at text[i] (C0, DEL, C1 in UTF-8, or
// U+2028 and U+2029), or 0.
size_t ControlWidth(std::string_view text, size_t i) {
    // Plain char may be signed, and a UTF-8 byte of 0x80 or more would then be negative and pass
    // the test for c < 0x20.
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char c = byte(i);
    if (c < 0x20 || c == 0x7F) return 1;
    // U+0085 is C2 85 and gives 2, while the no-break space, C2 A0, lies past the range and stays
    // in the text. The length test comes first, so a sequence cut off at the end of the text is
    // not read past.
    if (c == 0xC2 && i + 1 < text.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return 2;
    if (c == 0xE2 && i + 2 < text.size() && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9))
        return 3;
    return 0;
}

void TrimTrailingBlanks(std::string& text) {
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
}

std::string CountOf(size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Items joined by ", " after the text already there, while the text stays
// within `limit`; the first item always goes in, so that an entry names at
// least one device.
class BoundedList {
public:
    // Keeps a reference, so the string must outlive the list. The caller may append to it between
    // calls to Add; the limit is checked against the size it has by then.
    BoundedList(std::string& text, size_t limit) : text_(text), limit_(limit) {}

    bool Full() const { return full_; }
    size_t Added() const { return added_; }

    bool Add(std::string_view item) {
        if (full_) return false;
        const std::string_view separator = added_ > 0 ? ", " : "";
        // The limit is on the whole text in bytes, separator included: at a limit of 300 with 290
        // bytes written, an item of 8 bytes still fits and one of 9 does not.
        if (added_ > 0 && text_.size() + separator.size() + item.size() > limit_) {
            // Stays set, so a shorter item that comes later is not squeezed in after a longer one
            // was refused, and the names shown are the first ones in order.
            full_ = true;
            return false;
        }
        text_ += separator;
        text_ += item;
        ++added_;
        return true;
    }

private:
    std::string& text_;
    size_t limit_;
    size_t added_ = 0;
    bool full_ = false;
};

enum class Change { Update, Create, Repair, Delete };

Change ChangeOf(const FixturePayload* payload) {
    // A result without a payload, or with an operation not listed here, counts as an update.
    if (payload == nullptr) return Change::Update;
    if (payload->operation == "create_object") return Change::Create;
    if (payload->operation == "repair_object") return Change::Repair;
    if (payload->operation == "delete_object") return Change::Delete;
    return Change::Update;
}

class ApplyEntryWriter {
public:
    // Holds references only: the batch, the results and the mapping must outlive the writer.
    // `names` may be null.
    ApplyEntryWriter(const std::vector<FixturePayload>& batch, const ApplyResult& apply,
                     const StringMap& field_mapping, const DeviceNameIndex* names)
        : batch_(batch), apply_(apply), field_mapping_(field_mapping), names_(names) {}

    // The payload a result answers: the one at the same place in the batch.
    const FixturePayload* PayloadOf(size_t index) const {
        const InstructionApplyResult& result = apply_.instruction_results[index];
        // The id is compared because position alone does not prove that the two belong together.
        // On a mismatch there is no search through the batch: the result is told as an update and
        // named without help from an instruction.
        if (index < batch_.size() && batch_[index].instruction_id == result.instruction_id) return &batch_[index];
        return nullptr;
    }

    std::string NameOf(size_t index) const {
        const InstructionApplyResult& result = apply_.instruction_results[index];
        const FixturePayload* payload = PayloadOf(index);
        const Change change = ChangeOf(payload);
        // A created or repaired device is looked up under the uid the apply gave it, when there is
        // one; otherwise the uid of the result serves.
        const bool creates = change == Change::Create || change == Change::Repair;
        const std::string& uid = creates && !result.created_vectorworks_uid.empty()
                                     ? result.created_vectorworks_uid
                                     : result.vectorworks_uid;
        DeviceNameParts parts;
        if (payload != nullptr) parts = NamePartsFromInstruction(*payload, field_mapping_);
        if (names_ != nullptr) {
            if (const auto known = names_->Find(uid)) parts = MergeNameParts(std::move(parts), *known);
        }
        return DeviceDisplayName(parts, uid);
    }

    // "Unit 11 (Channel, Unit Number)", "Unit 2 moved", "Unit 5 (Color) moved".
    std::string UpdateItem(size_t index) const {
        const InstructionApplyResult& result = apply_.instruction_results[index];
        const FixturePayload* payload = PayloadOf(index);
        std::vector<std::string> fields;
        bool moved = false;
        for (const FieldApplyResult& field : result.fields) {
            if (field.status != FieldStatus::Applied) continue;
            if (IsGeometryField(payload, field.vw_field)) {
                moved = true;
                continue;
            }
            fields.push_back(LogEntryText(field.vw_field));
        }
        // Sorted so that unique sees equal names side by side. This runs after LogEntryText, so
        // two fields that read the same once cleaned or cut are named and counted once.
        std::sort(fields.begin(), fields.end());
        fields.erase(std::unique(fields.begin(), fields.end()), fields.end());

        std::string item = NameOf(index);
        if (!fields.empty()) {
            item += " (";
            for (size_t i = 0; i < fields.size() && i < kFieldsNamed; ++i) {
                if (i > 0) item += ", ";
                item += fields[i];
            }
            // Six changed fields give four names and then "and 2 more fields".
            if (fields.size() > kFieldsNamed) item += " and " + CountOf(fields.size() - kFieldsNamed, "more field", "more fields");
            item += ")";
        }
        if (moved) item += " moved";
        return item;
    }

private:
    bool IsGeometryField(const FixturePayload* payload, const std::string& field) const {
        for (std::string_view key : kGeometryKeys) {
            const std::string canonical(key);
            // Either mapping is enough: the one the instruction carries, when there is a payload,
            // or the one passed to the writer.
            if (payload != nullptr) {
                const auto mapped = payload->canonical_field_mapping.find(canonical);
                if (mapped != payload->canonical_field_mapping.end() && mapped->second == field) return true;
            }
            const auto mapped = field_mapping_.find(canonical);
            if (mapped != field_mapping_.end() && mapped->second == field) return true;
        }
        return false;
    }

    const std::vector<FixturePayload>& batch_;
    const ApplyResult& apply_;
    const StringMap& field_mapping_;
    const DeviceNameIndex* names_;
};

}  // namespace

std::string LogEntryText(std::string_view text, size_t max_bytes) {
    std::string kept;
    // With the default of 40, up to 41 bytes are collected. A text of 40 bytes followed by blanks
    // collects one of them, loses it to the trim and comes back whole, since blanks never set
    // `dropped`.
    const size_t keep = max_bytes + 1;  // one byte more tells that the text is longer
    bool dropped = false;               // text past what was kept
    for (size_t i = 0; i < text.size();) {
        const size_t control = ControlWidth(text, i);
        const bool blank = control > 0 || IsBlank(text[i]);
        if (blank) {
            // Blanks before the first visible character are skipped here, which trims the front. A
            // control character of two or three bytes becomes a single space.
            if (!kept.empty() && kept.size() < keep) kept += ' ';
        } else if (kept.size() < keep) {
            kept += text[i];
        } else {
            dropped = true;
        }
        i += control > 0 ? control : 1;
    }
    TrimTrailingBlanks(kept);
    if (!dropped && kept.size() <= max_bytes) return kept;
    size_t cut = max_bytes > 3 ? max_bytes - 3 : 0;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
    TrimTrailingBlanks(kept);
    return kept + "...";
}

std::optional<std::string> ComposeApplyLogEntry(const std::vector<FixturePayload>& apply_batch,
                                                const ApplyResult& apply, const StringMap& field_mapping,
                                                const DeviceNameIndex* names) {
    const ApplyEntryWriter writer(apply_batch, apply, field_mapping, names);
    const std::vector<InstructionApplyResult>& results = apply.instruction_results;

    std::vector<size_t> updated;
    std::vector<size_t> created;
    std::vector<size_t> repaired;
    std::vector<size_t> deleted;
    std::vector<size_t> not_applied;
    for (size_t i = 0; i < results.size(); ++i) {
        // Answered with what an earlier run did, which that run's entry told:
        // this run did nothing to the drawing for it.
        if (results[i].controller.answered_from_kept_outcome) continue;
        // The two tests are independent: a result that passes both is listed among the changes and
        // again among those not applied.
        if (NotCarriedOut(results[i])) not_applied.push_back(i);
        if (!ChangedTheDrawing(results[i])) continue;
        switch (ChangeOf(writer.PayloadOf(i))) {
            case Change::Update: updated.push_back(i); break;
            case Change::Create: created.push_back(i); break;
            case Change::Repair: repaired.push_back(i); break;
            case Change::Delete: deleted.push_back(i); break;
        }
    }
    const size_t changed = updated.size() + created.size() + repaired.size() + deleted.size();
    // Failures alone make no entry; they are told only beside at least one change.
    if (changed == 0) return std::nullopt;

    std::string text = "Applied " + CountOf(changed, "change", "changes") + " from Rigbinder: ";
    // With failures to report, the changes stop at 210 bytes instead of 300, leaving room for the
    // second sentence.
    const size_t limit = kActivityEntryListLimit - (not_applied.empty() ? 0 : kFailureListRoom);
    BoundedList list(text, limit);
    size_t unnamed = 0;
    for (size_t index : updated) {
        if (list.Full() || !list.Add(writer.UpdateItem(index))) ++unnamed;
    }
    const auto add_group = [&](const std::vector<size_t>& group, std::string_view verb) {
        if (group.empty()) return;
        // The count, the verb and the first name go in as one item, so a group is never opened
        // without a name in it. If that item is refused, the whole group joins the "more" count,
        // and so do the groups after it, as the list is then full.
        const std::string head = CountOf(group.size(), "Lighting Device ", "Lighting Devices ") +
                                 std::string(verb) + " (" + writer.NameOf(group[0]);
        if (list.Full() || !list.Add(head)) {
            unnamed += group.size();
            return;
        }
        size_t named = 1;
        while (named < group.size() && !list.Full()) {
            // Inside the parentheses: the same list, so the same bound.
            if (!list.Add(writer.NameOf(group[named]))) break;
            ++named;
        }
        unnamed += group.size() - named;
        // Added past the list, so a full list still gets its parenthesis closed.
        text += ")";
    };
    add_group(created, "created");
    add_group(repaired, "repaired");
    add_group(deleted, "deleted");
    if (unnamed > 0) text += ", and " + std::to_string(unnamed) + " more";
    text += ".";

    if (!not_applied.empty()) {
        text += " " + std::to_string(not_applied.size()) + " could not be applied: ";
        // A new list has no items yet, so the first device that failed is named even when the text
        // is already past the limit.
        BoundedList failures(text, kActivityEntryListLimit);
        size_t failures_unnamed = 0;
        for (size_t index : not_applied) {
            if (failures.Full() || !failures.Add(writer.NameOf(index))) ++failures_unnamed;
        }
        if (failures_unnamed > 0) text += ", and " + std::to_string(failures_unnamed) + " more";
        text += "; see Rigbinder's Sync Status.";
    }
    return text;
}

std::optional<std::string> ComposeSentLogEntry(const std::vector<FixturePayload>& devices,
                                               const UidSet& changed_uids, const StringMap& field_mapping,
                                               const UidSet* changed_by_sync) {
    const auto by_sync = [&](const std::string& uid) {
        return changed_by_sync != nullptr && changed_by_sync->contains(uid);
    };
    size_t total = changed_uids.size();
    if (changed_by_sync != nullptr) {
        // Only uids present in both sets are taken off: with five changed uids and two by sync,
        // one of them shared, four remain. The total is known before the devices are walked, so
        // the walk can stop early.
        for (const std::string& uid : *changed_by_sync) {
            if (changed_uids.contains(uid)) --total;
        }
    }
    if (total == 0) return std::nullopt;
    const std::string head =
        "Sent " + CountOf(total, "changed Lighting Device", "changed Lighting Devices") + " to Rigbinder";
    std::string text = head + ": ";
    BoundedList list(text, kActivityEntryListLimit);
    for (const FixturePayload& device : devices) {
        if (list.Full() || list.Added() == total) break;
        const std::string& uid = device.vectorworks_uid;
        if (uid.empty() || !changed_uids.contains(uid) || by_sync(uid)) continue;
        list.Add(DeviceDisplayName(NamePartsFromDrawing(device, field_mapping), uid));
    }
    // None of the changed uids was found among the devices passed in, so the entry gives the count
    // without names.
    if (list.Added() == 0) return head + ".";
    // Covers both the devices that did not fit and the changed uids that no device in the list
    // carries.
    if (list.Added() < total) text += ", and " + std::to_string(total - list.Added()) + " more";
    text += ".";
    return text;
}

}  // namespace RGSync
