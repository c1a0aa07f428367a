/*
 * Checks the one-line activity log texts that the sync code composes, by comparing them with exact
 * sentences or, for large batches, with length limits and counts that must add up. Apply tests
 * describe each instruction and its outcome as a short step; a helper turns the steps into the
 * payloads and results that the composer reads together. A name index built from a sample drawing
 * supplies device names, and some tests omit it to exercise the fallback. Later tests cover the
 * entry for sent devices, the cleaning and cutting of text, and the index's lookup rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/status_names.h"
#include "sync/activity_log_entries.h"
#include "sync/device_names.h"
#include "sync/sync_run.h"

namespace RGSync {
namespace {

// Keys are canonical names, values the Vectorworks fields they map to. No field appears twice, so
// the reverse lookup in KeyOf has a single answer.
const StringMap kMapping = {
    {"channel", "Channel"},         {"unit_number", "Unit Number"}, {"position", "Position"},
    {"color", "Color"},             {"purpose", "Purpose"},         {"gobo_1", "Gobo 1"},
    {"wattage", "Wattage"},         {"mode", "Mode"},               {"x_coordinate", "X Location"},
    {"y_coordinate", "Y Location"}, {"rotation", "Rotation"},
};

// The canonical key of a Vectorworks field of kMapping.
std::string KeyOf(const std::string& field) {
    for (const auto& [key, mapped] : kMapping)
        if (mapped == field) return key;
    // A field outside the mapping serves as its own key.
    return field;
}

// A device as extraction reads it.
FixturePayload Drawn(const std::string& uid, const std::string& unit, const std::string& position = "",
                     const std::string& channel = "") {
    FixturePayload device;
    device.vectorworks_uid = uid;
    // Empty arguments are still stored, as fields with an empty value, and the payload's separate
    // channel member is left unset. Names taken from these devices therefore come from the field
    // texts.
    device.fields = {{"Unit Number", unit}, {"Position", position}, {"Channel", channel}, {"Color", "R02"}};
    return device;
}

// Initialized by position in the tables below, so the order of members matters. The last two have
// defaults and can be left out. What was requested (values) and what was reported as written
// (applied_fields) are independent, so a step can request nothing and still report changed fields.
struct Step {
    std::string uid;
    std::string operation;  // update_fields, create_object, repair_object, delete_object
    StringMap values;       // Vectorworks field -> requested value
    std::string status;     // the instruction's outcome
    std::vector<std::string> applied_fields = {};  // fields reported "applied"
    // Used by create and repair steps, whose uid is a placeholder such as "rb-pending-9"; this is
    // the uid reported for the resulting object, such as "uid-9".
    std::string created_uid = {};
};

struct Batch {
    std::vector<FixturePayload> payloads;
    ApplyResult apply;
};

// The batch the worker prepares from the instructions, and the outcome the
// apply engine reports for it.
Batch Prepare(const std::vector<Step>& steps) {
    std::vector<ApplyInstruction> instructions;
    Batch batch;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        ApplyInstruction instruction;
        // Ids count from 1 ("i-1", "i-2") and are copied to the outcome below, which ties each
        // result to its instruction.
        instruction.instruction_id = "i-" + std::to_string(i + 1);
        instruction.vectorworks_uid = step.uid;
        instruction.operation = step.operation;
        instruction.payload.vectorworks_uid = step.uid;
        instruction.payload.operation = step.operation;
        instruction.payload.values = step.values;
        // Instructions list canonical keys while the payload's values are keyed by Vectorworks
        // field, so "Unit Number" goes in here as "unit_number".
        for (const auto& [field, value] : step.values) instruction.field_keys.push_back(KeyOf(field));
        instructions.push_back(instruction);

        InstructionApplyResult outcome;
        outcome.instruction_id = instruction.instruction_id;
        outcome.vectorworks_uid = step.uid;
        outcome.created_vectorworks_uid = step.created_uid;
        outcome.status = testing::InstructionStatusNamed(step.status);
        // Only applied fields are reported. In the partial case Gobo 1 is requested but absent
        // here, and so the expected text names Color alone.
        for (const auto& field : step.applied_fields) outcome.fields.push_back({field, FieldStatus::Applied, "", "", "", false});
        // The expected sentences never contain this message; they point to the Sync Status
        // instead.
        if (step.status == "error") outcome.message = "The Channel field could not be written.";
        batch.apply.instruction_results.push_back(outcome);
    }
    batch.payloads = BuildApplyBatch(instructions, kMapping);
    return batch;
}

// The devices differ in what can name them: the first three have unit and channel, uid-4 adds a
// position, uid-5 has only a channel and uid-6 only a position. There is no uid-7, which lets a
// case fall back to the bare uid.
const std::vector<FixturePayload> kDrawing = {
    Drawn("uid-1", "1", "", "101"),          Drawn("uid-2", "2", "", "102"), Drawn("uid-3", "3", "", "103"),
    Drawn("uid-4", "4", "FOH Truss", "104"), Drawn("uid-5", "", "", "105"),  Drawn("uid-6", "", "Pipe 2", ""),
};

TEST(ComposeApplyLogEntry, SaysWhatCameAndWhatItDid) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Empty when the batch should produce no log entry.
        std::optional<std::string> expected;
    };
    // Applied and partial outcomes count as changes; error, object_missing and partial count as
    // not applied, so a partial step appears in both sentences. Already current, deferred and
    // pending geometry count in neither. Field names are expected in sorted order whatever order
    // was reported, and after four of them the rest become a number: six fields give four names
    // "and 2 more fields". Coordinates and rotation read as "moved".
    const std::vector<Case> cases = {
        {"the demo's four changes",
         {{"uid-1", "update_fields", {{"Channel", "201"}, {"Unit Number", "11"}}, "applied", {"Unit Number", "Channel"}},
          {"uid-3", "update_fields", {{"Color", "R80"}, {"Purpose", "Wash"}}, "applied", {"Purpose", "Color"}},
          {"uid-2", "update_fields", {{"X Location", "-150"}, {"Y Location", "-700"}}, "applied",
           {"X Location", "Y Location"}},
          {"rb-pending-9", "create_object", {{"Channel", "120"}, {"Unit Number", "9"}, {"X Location", "300"}},
           "applied", {"Channel", "Unit Number", "X Location"}, "uid-9"}},
         "Applied 4 changes from Rigbinder: Unit 11 (Channel, Unit Number), Unit 3 (Color, Purpose), Unit 2 moved, "
         "1 Lighting Device created (Unit 9)."},
        {"fields and a move together; rotation is a move",
         {{"uid-4", "update_fields", {{"Color", "R80"}, {"Rotation", "45"}}, "applied", {"Color", "Rotation"}}},
         "Applied 1 change from Rigbinder: FOH Truss Unit 4 (Color) moved."},
        {"deletions name the device as it was; failures are listed after",
         {{"uid-4", "delete_object", {}, "applied"},
          {"uid-5", "update_fields", {{"Color", "R80"}}, "error"},
          {"uid-7", "update_fields", {{"Color", "R80"}}, "object_missing"},
          {"uid-3", "update_fields", {{"Color", "L201"}}, "already_current"}},
         "Applied 1 change from Rigbinder: 1 Lighting Device deleted (FOH Truss Unit 4). 2 could not be applied: "
         "Channel 105, Lighting Device uid-7; see Rigbinder's Sync Status."},
        {"a partial update is named for what changed and for what did not",
         {{"uid-2", "update_fields", {{"Color", "R80"}, {"Gobo 1", "G1"}}, "partial", {"Color"}}},
         "Applied 1 change from Rigbinder: Unit 2 (Color). 1 could not be applied: Unit 2; see Rigbinder's Sync "
         "Status."},
        {"a device known by position only is named by its UUID",
         {{"uid-6", "update_fields", {{"Color", "R80"}}, "applied", {"Color"}}},
         "Applied 1 change from Rigbinder: Lighting Device uid-6 (Color)."},
        {"a creation without a name is named by the created device",
         {{"rb-pending-1", "create_object", {{"Color", "R80"}}, "applied", {}, "uid-new"},
          {"rb-pending-2", "repair_object", {{"Channel", "7"}}, "applied", {}, "uid-fixed"}},
         "Applied 2 changes from Rigbinder: 1 Lighting Device created (Lighting Device uid-new), "
         "1 Lighting Device repaired (Channel 7)."},
        {"many changed fields are counted",
         {{"uid-1", "update_fields", {}, "applied", {"Color", "Purpose", "Gobo 1", "Wattage", "Mode", "Channel"}}},
         "Applied 1 change from Rigbinder: Unit 1 (Channel, Color, Gobo 1, Mode and 2 more fields)."},
        {"an identity stamp alone names the device",
         {{"uid-3", "update_fields", {}, "applied"}},
         "Applied 1 change from Rigbinder: Unit 3."},
        {"nothing changed: already current, deferred, waiting for geometry",
         {{"uid-1", "update_fields", {{"Color", "R02"}}, "already_current"},
          {"uid-2", "update_fields", {{"Color", "R80"}}, "deferred"},
          {"rb-pending-3", "create_object", {{"Color", "R80"}}, "pending_geometry"}},
         std::nullopt},
        {"nothing changed: every instruction failed",
         {{"uid-1", "update_fields", {{"Color", "R80"}}, "error"}},
         std::nullopt},
        {"no instructions", {}, std::nullopt},
    };
    // Holds the drawing as it was before the changes. A requested value still wins over it: uid-1
    // is drawn as unit 1 but expected as "Unit 11".
    const DeviceNameIndex names("drawing", kDrawing, kMapping);
    for (const Case& c : cases) {
        const Batch batch = Prepare(c.steps);
        EXPECT_EQ(ComposeApplyLogEntry(batch.payloads, batch.apply, kMapping, &names), c.expected) << c.name;
    }
}

// With a null index the name comes from the requested values: unit number first, then channel,
// then the uid. The first step is called Unit 11 although only its Channel was reported as
// applied.
TEST(ComposeApplyLogEntry, WithoutObservedNamesUsesWhatTheInstructionsCarry) {
    const Batch batch = Prepare({
        {"uid-1", "update_fields", {{"Channel", "201"}, {"Unit Number", "11"}}, "applied", {"Channel"}},
        {"uid-3", "update_fields", {{"Channel", "301"}}, "applied", {"Channel"}},
        {"uid-2", "update_fields", {{"Color", "R80"}}, "applied", {"Color"}},
    });
    EXPECT_EQ(ComposeApplyLogEntry(batch.payloads, batch.apply, kMapping, nullptr),
              "Applied 3 changes from Rigbinder: Unit 11 (Channel), Channel 301 (Channel), "
              "Lighting Device uid-2 (Color).");
}

// Drawing and service text stays text and stays on the entry's line.
TEST(ComposeApplyLogEntry, ControlCharactersInNamesAndFieldsDoNotBreakTheLine) {
    const std::vector<FixturePayload> drawing = {Drawn("uid-1", "1\r\n2", "Truss\tA", "")};
    const DeviceNameIndex names("drawing", drawing, kMapping);
    // The field name carries an escape byte and a three-byte line separator. Each becomes a single
    // space, while CR and LF in the unit number become one space each, hence the double space in
    // "1  2".
    const Batch batch = Prepare({{"uid-1", "update_fields", {}, "applied", {"Col\x1b[2Jor\xE2\x80\xA8x"}}});
    const auto entry = ComposeApplyLogEntry(batch.payloads, batch.apply, kMapping, &names);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, "Applied 1 change from Rigbinder: Truss A Unit 1  2 (Col [2Jor x).");
}

// Counts the device names in an entry made by the tests below.
size_t NamedUnits(const std::string& entry) {
    size_t count = 0;
    // Counts the text "Unit " wherever it stands, so it is only right for entries that don't list
    // the field "Unit Number".
    for (size_t at = entry.find("Unit "); at != std::string::npos; at = entry.find("Unit ", at + 1)) ++count;
    return count;
}

// The number in ", and N more" (0 when the entry has none).
size_t MoreCount(const std::string& entry, const std::string& after = ", and ") {
    // Searches from the end, so only the last count in the text is read. The conversion stops at
    // the first non-digit: ", and 12 more." gives 12.
    const size_t at = entry.rfind(after);
    if (at == std::string::npos) return 0;
    return std::stoul(entry.substr(at + after.size()));
}

TEST(ComposeApplyLogEntry, ALargeBatchEndsWithAndNMore) {
    std::vector<FixturePayload> drawing;
    std::vector<Step> steps;
    for (int i = 0; i < 2000; ++i) {
        const std::string uid = "uid-" + std::to_string(i);
        drawing.push_back(Drawn(uid, std::to_string(i + 1)));
        // Every tenth device is deleted and one in a hundred fails. Failures fall on i = 50, 150
        // and so on, never on a deletion, which leaves 20 failures and 1980 changes out of 2000.
        // Failed steps also report Color as applied, so the status alone must decide where they
        // are counted.
        steps.push_back({uid, i % 10 == 9 ? "delete_object" : "update_fields", {{"Color", "R80"}},
                         i % 100 == 50 ? "error" : "applied", {"Color"}});
    }
    const DeviceNameIndex names("drawing", drawing, kMapping);
    const Batch batch = Prepare(steps);
    const auto entry = ComposeApplyLogEntry(batch.payloads, batch.apply, kMapping, &names);
    ASSERT_TRUE(entry);
    // The limit applies to the lists; the extra 60 bytes leave room for the closing words.
    EXPECT_LE(entry->size(), kActivityEntryListLimit + 60) << *entry;
    EXPECT_TRUE(entry->starts_with("Applied 1980 changes from Rigbinder: Unit 1 (Color), Unit 2 (Color)")) << *entry;
    EXPECT_TRUE(entry->ends_with(" more; see Rigbinder's Sync Status.")) << *entry;

    // The two sentences are checked apart because each has its own "and N more", and MoreCount
    // would see only the last one.
    const size_t split = entry->find(". 20 could not be applied: ");
    ASSERT_NE(split, std::string::npos) << *entry;
    const std::string applied = entry->substr(0, split + 1);
    const std::string failed = entry->substr(split + 2);
    // Nothing may vanish in the cut: devices named plus devices counted must equal the total.
    EXPECT_EQ(NamedUnits(applied) + MoreCount(applied), 1980u) << applied;
    // A long list of changes must not crowd out the failures completely.
    EXPECT_GE(NamedUnits(failed), 1u) << failed;
    EXPECT_EQ(NamedUnits(failed) + MoreCount(failed), 20u) << failed;
}

TEST(ComposeApplyLogEntry, ALargeGroupIsCutInsideItsParentheses) {
    std::vector<Step> steps;
    for (int i = 0; i < 300; ++i)
        steps.push_back({"rb-pending-" + std::to_string(i), "create_object", {{"Unit Number", std::to_string(i + 1)}},
                         "applied", {"Unit Number"}, "uid-" + std::to_string(i)});
    // No index is passed below, so the names come from the requested unit numbers.
    const Batch batch = Prepare(steps);
    const auto entry = ComposeApplyLogEntry(batch.payloads, batch.apply, kMapping, nullptr);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->starts_with("Applied 300 changes from Rigbinder: 300 Lighting Devices created (Unit 1, Unit 2"))
        << *entry;
    // The parenthesis closes before the remainder is counted. This also proves that a cut took
    // place, since without one MoreCount gives 0 and the entry would not end in "and 0 more."
    EXPECT_TRUE(entry->ends_with("), and " + std::to_string(MoreCount(*entry)) + " more.")) << *entry;
    EXPECT_EQ(NamedUnits(*entry) + MoreCount(*entry), 300u) << *entry;
    EXPECT_LE(entry->size(), kActivityEntryListLimit + 30) << *entry;
}

TEST(ComposeSentLogEntry, NamesTheChangedDevicesInDrawingOrder) {
    // The uids are given in reverse to show that the drawing decides the order.
    EXPECT_EQ(ComposeSentLogEntry(kDrawing, {"uid-4", "uid-2"}, kMapping),
              "Sent 2 changed Lighting Devices to Rigbinder: Unit 2, FOH Truss Unit 4.");
    EXPECT_EQ(ComposeSentLogEntry(kDrawing, {"uid-5"}, kMapping),
              "Sent 1 changed Lighting Device to Rigbinder: Channel 105.");
    EXPECT_EQ(ComposeSentLogEntry(kDrawing, {}, kMapping), std::nullopt);

    std::vector<FixturePayload> drawing;
    UidSet changed;
    for (int i = 0; i < 5000; ++i) {
        drawing.push_back(Drawn("uid-" + std::to_string(i), std::to_string(i + 1)));
        // Odd indexes carry even unit numbers, so the 2500 changed devices start with Unit 2, Unit
        // 4 and Unit 6.
        if (i % 2 == 1) changed.insert("uid-" + std::to_string(i));
    }
    const auto entry = ComposeSentLogEntry(drawing, changed, kMapping);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->starts_with("Sent 2500 changed Lighting Devices to Rigbinder: Unit 2, Unit 4, Unit 6")) << *entry;
    EXPECT_TRUE(entry->ends_with(" more.")) << *entry;
    EXPECT_LE(entry->size(), kActivityEntryListLimit + 30) << *entry;
    EXPECT_EQ(NamedUnits(*entry) + MoreCount(*entry), 2500u) << *entry;
}

TEST(LogEntryText, KeepsTextOnOneLineAndWithinItsLength) {
    struct Case {
        std::string text;
        size_t max_bytes;
        std::string expected;
    };
    const std::string e_acute = "\xC3\xA9";
    std::string thirty_accents;
    for (int i = 0; i < 30; ++i) thirty_accents += e_acute;
    // The limit counts bytes and includes the three dots. Forty x's fit as they are; forty-one are
    // cut to 37 plus dots. Thirty accents take 60 bytes, and because byte 37 would split a
    // two-byte character, 36 are kept. Trailing blanks go before the length is measured, so
    // "short" gets no dots.
    const std::vector<Case> cases = {
        {"  Unit 3  ", 40, "Unit 3"},
        {"a\r\nb", 40, "a  b"},
        {std::string("a\0b", 3), 40, "a b"},
        {"\x1b[31mred\x7f", 40, "[31mred"},
        {"next\xC2\x85line", 40, "next line"},                // C1 next-line
        {"para\xE2\x80\xA9graph", 40, "para graph"},          // paragraph separator
        {"\xC2\xA0" "kept", 40, "\xC2\xA0" "kept"},           // a no-break space is text
        {std::string(40, 'x'), 40, std::string(40, 'x')},
        {std::string(41, 'x'), 40, std::string(37, 'x') + "..."},
        {thirty_accents, 40, thirty_accents.substr(0, 36) + "..."},  // cut between characters
        {"short" + std::string(100, ' ') + "\n", 40, "short"},
        {"", 40, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LogEntryText(c.text, c.max_bytes), c.expected) << c.text;
}

TEST(DeviceNameIndex, FindsTheLastDeviceWithAUidAndNothingElse) {
    std::vector<FixturePayload> drawing = kDrawing;
    // Repeats a uid already in the drawing; the later unit number, 22, must win over 2.
    drawing.push_back(Drawn("uid-2", "22"));
    drawing.push_back(Drawn("", "99"));
    FixturePayload numbered_only;
    numbered_only.vectorworks_uid = "uid-8";
    // Sets the numeric member and no fields at all, so the expected "Channel 8" can only come from
    // this number.
    numbered_only.channel = 8;
    drawing.push_back(numbered_only);
    const DeviceNameIndex names("drawing", drawing, kMapping);

    // Nine devices were given. Seven distinct non-empty uids can be found, so the size is not the
    // number of findable devices.
    EXPECT_EQ(names.Size(), 8u);
    ASSERT_TRUE(names.Find("uid-2"));
    EXPECT_EQ(names.Find("uid-2")->unit_number, "22");
    ASSERT_TRUE(names.Find("uid-4"));
    EXPECT_EQ(DeviceDisplayName(*names.Find("uid-4"), "uid-4"), "FOH Truss Unit 4");
    EXPECT_EQ(DeviceDisplayName(*names.Find("uid-8"), "uid-8"), "Channel 8");
    // A mere prefix of existing uids must not match.
    EXPECT_FALSE(names.Find("uid-"));
    EXPECT_FALSE(names.Find("uid-77"));
    // A device with an empty uid was added, yet looking up the empty uid finds nothing.
    EXPECT_FALSE(names.Find(""));
    // With neither a name nor a uid to show, a generic phrase is used.
    EXPECT_EQ(DeviceDisplayName({}, ""), "a Lighting Device");
}

}  // namespace
}  // namespace RGSync
