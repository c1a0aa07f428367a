// Which instructions of a run during which the user edited the drawing are
// carried out: those whose target is as the run's reading found it, resolved
// as the apply engine resolves it; every doubt defers.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sync/apply_outcomes.h"
#include "sync/targets_as_read.h"

namespace RGSync {
namespace {

using Found = TargetReading::Found;

// Stands for one device as the run's reading delivered it. An object of 0 means the device was
// read without its object, as for u-6 below; an empty identity means the device carries none. No
// instruction id is set, since a reading has no instructions.
FixturePayload Device(const std::string& uuid, uint64_t object, const std::string& hash,
                      const std::string& identity = "") {
    FixturePayload device;
    device.vectorworks_uid = uuid;
    device.read_from_object = object;
    device.field_hash = hash;
    device.rigbinder_fixture_id = identity;
    return device;
}

// Stands for one instruction of the batch. An empty operation is a plain update. Neither an object
// nor a field hash is set here, so the state a target is judged by comes from the readings and not
// from the instruction.
FixturePayload Instruction(const std::string& id, const std::string& uuid, const std::string& operation = "",
                           const std::string& identity = "") {
    FixturePayload payload;
    payload.instruction_id = id;
    payload.vectorworks_uid = uuid;
    payload.operation = operation;
    payload.rigbinder_fixture_id = identity;
    return payload;
}

// A target that was found, with the three things the verdict compares: the object, its field hash
// and its identity.
TargetReading Present(uint64_t object, const std::string& hash, const std::string& identity = "") {
    TargetReading target;
    target.found = Found::Present;
    target.object = object;
    target.field_hash = hash;
    target.identity = identity;
    return target;
}

// For Absent and Unknown. Object, hash and identity keep their defaults, as there is no device to
// take them from.
TargetReading Is(Found found) {
    TargetReading target;
    target.found = found;
    return target;
}

// Turns the verdict into a word so that a failing EXPECT_STREQ prints "apply" or "defer" next to
// the row's description.
const char* Name(TargetVerdict verdict) {
    return verdict == TargetVerdict::Apply ? "apply" : "defer";
}

TEST(TargetsAsRead, AnInstructionIsCarriedOutOnlyWhenItsTargetIsAsTheReadingFoundIt) {
    // The reference state. The rows for changed devices differ from it in a single value: hash
    // "Channel=2;", object 8 or identity "RF-2". Each such difference alone must be enough to
    // defer.
    const TargetReading read = Present(7, "Channel=1;", "RF-1");
    struct Case {
        const char* what;
        std::string operation;
        TargetReading at_reading;
        TargetReading now;
        TargetVerdict verdict;
    };
    // The operation decides what a missing target means. Absent in both readings applies a
    // creation, which expects no device, but defers an update, which has nothing to write to. A
    // target that is Absent in just one of the readings defers even a creation, and Unknown on
    // either side defers as well, because equality cannot be shown.
    const std::vector<Case> cases = {
        {"untouched", "", read, read, TargetVerdict::Apply},
        {"a deletion of an untouched device", "delete_object", read, read, TargetVerdict::Apply},
        {"the user edited a field", "", read, Present(7, "Channel=2;", "RF-1"), TargetVerdict::Defer},
        {"a deletion of an edited device", "delete_object", read, Present(7, "Channel=2;", "RF-1"),
         TargetVerdict::Defer},
        {"another object holds the UUID now (a pasted copy)", "", read, Present(8, "Channel=1;", "RF-1"),
         TargetVerdict::Defer},
        {"another identity", "", read, Present(7, "Channel=1;", "RF-2"), TargetVerdict::Defer},
        {"deleted since the reading", "", read, Is(Found::Absent), TargetVerdict::Defer},
        {"a deletion of a device deleted since", "delete_object", read, Is(Found::Absent),
         TargetVerdict::Defer},
        {"brought back since (an undo)", "", Is(Found::Absent), read, TargetVerdict::Defer},
        {"in neither reading", "", Is(Found::Absent), Is(Found::Absent), TargetVerdict::Defer},
        {"the host refused to tell now", "", read, Is(Found::Unknown), TargetVerdict::Defer},
        {"the reading could not tell", "", Is(Found::Unknown), read, TargetVerdict::Defer},
        {"a creation of a new device", "create_object", Is(Found::Absent), Is(Found::Absent),
         TargetVerdict::Apply},
        {"a creation reusing an untouched device", "create_object", read, read, TargetVerdict::Apply},
        {"a creation reusing an edited device", "create_object", read, Present(7, "Channel=2;", "RF-1"),
         TargetVerdict::Defer},
        {"a creation whose device came back since", "create_object", Is(Found::Absent), read,
         TargetVerdict::Defer},
        {"a creation whose device the user deleted", "create_object", read, Is(Found::Absent),
         TargetVerdict::Defer},
        {"a repair of an untouched device", "repair_object", read, read, TargetVerdict::Apply},
        {"a creation the host cannot resolve now", "create_object", Is(Found::Absent), Is(Found::Unknown),
         TargetVerdict::Defer},
    };
    for (const Case& c : cases) {
        // The id, UUID and identity are the same for every row, so a verdict can depend only on
        // the operation and the two readings.
        const FixturePayload payload = Instruction("i-1", "u-1", c.operation, "RF-1");
        EXPECT_STREQ(Name(JudgeTarget(payload, c.at_reading, c.now)), Name(c.verdict)) << c.what;
    }
}

TEST(TargetsAsRead, TheReadingResolvesEachTargetAsTheApplyWould) {
    // The devices are chosen for their conflicts: u-4 and u-5 share RF-4, u-6 has no object, and
    // u-2 and u-9 carry no identity.
    const std::vector<FixturePayload> reading = {
        Device("u-1", 1, "h1", "RF-1"), Device("u-2", 2, "h2"),         Device("u-3", 3, "h3", "RF-3"),
        Device("u-4", 4, "h4", "RF-4"), Device("u-5", 5, "h5", "RF-4"), Device("u-6", 0, "h6"),
        Device("u-7", 7, "h7", "RF-7"), Device("u-9", 9, "h9")};
    struct Case {
        const char* what;
        FixturePayload payload;
        Found found;
        uint64_t object;
    };
    // An update goes by UUID alone. A repair goes by identity: RF-3 leads to object 3 although
    // u-planned was never read. A creation tries both, and they must not contradict each other.
    // With u-1 and RF-7 the UUID leads to object 1 and the identity to object 7, so the answer is
    // Unknown. With u-1 and RF-new the device already carries RF-1, so it is Unknown too. u-9
    // carries no identity, hence its UUID is enough and object 9 is found.
    const std::vector<Case> cases = {
        {"an update, by its UUID", Instruction("a", "u-2"), Found::Present, 2},
        {"an update of a device the reading did not meet", Instruction("b", "u-8"), Found::Absent, 0},
        {"a device read without its object", Instruction("c", "u-6"), Found::Unknown, 0},
        {"a repair by its identity, whatever its UUID", Instruction("d", "u-planned", "repair_object", "RF-3"),
         Found::Present, 3},
        {"a creation by its UUID, the device carrying no identity",
         Instruction("e", "u-9", "create_object", "RF-new"), Found::Present, 9},
        {"a creation of a new device", Instruction("f", "u-new", "create_object", "RF-new"), Found::Absent, 0},
        {"a creation without an identity", Instruction("g", "u-new", "create_object"), Found::Unknown, 0},
        {"several devices carry the identity", Instruction("h", "u-new", "create_object", "RF-4"),
         Found::Unknown, 0},
        {"identity and UUID on two devices", Instruction("i", "u-1", "create_object", "RF-7"), Found::Unknown, 0},
        {"the UUID's device belongs to another fixture", Instruction("j", "u-1", "create_object", "RF-new"),
         Found::Unknown, 0},
    };
    // The whole batch is read in one go and each target is looked up afterwards, the way
    // ApplyWhereUnchanged receives its targets.
    std::vector<FixturePayload> batch;
    for (const Case& c : cases) batch.push_back(c.payload);
    const ReadingOfTargets targets = ReadTargetsOfBatch(reading, batch);
    for (const Case& c : cases) {
        const TargetReading found = TargetAtReading(targets, c.payload);
        EXPECT_EQ(found.found, c.found) << c.what;
        EXPECT_EQ(found.object, c.object) << c.what;
    }
    // The first instruction updates u-2, so the hash must be the one that device was read with;
    // the later comparison depends on it.
    EXPECT_EQ(TargetAtReading(targets, batch[0]).field_hash, "h2");
    EXPECT_FALSE(targets.by_uuid.contains("u-10")) << "only the batch's targets are kept";
}

TEST(TargetsAsRead, UnchangedTargetsAreAppliedInOrderAndTheOthersDeferredAsForADocumentChange) {
    const std::vector<FixturePayload> reading = {Device("u-1", 1, "h1"), Device("u-2", 2, "h2"),
                                                 Device("u-3", 3, "h3")};
    const std::vector<FixturePayload> batch = {Instruction("i-1", "u-1"), Instruction("i-2", "u-2"),
                                               Instruction("i-3", "u-3", "delete_object")};
    const ReadingOfTargets targets = ReadTargetsOfBatch(reading, batch);
    // u-2 was edited since the reading.
    const std::vector<TargetReading> now = {Present(1, "h1"), Present(2, "h2-edited"), Present(3, "h3")};

    std::vector<std::string> sent;
    // The callback stands in for the apply engine. It reports only on what it was handed, two
    // entries here, so the third result must be added by ApplyWhereUnchanged and put at its place
    // in the batch.
    const ApplyResult outcome =
        ApplyWhereUnchanged(batch, targets, now, [&](const std::vector<FixturePayload>& unchanged) {
            ApplyResult applied;
            for (const FixturePayload& payload : unchanged) {
                sent.push_back(payload.instruction_id);
                InstructionApplyResult entry;
                entry.instruction_id = payload.instruction_id;
                entry.vectorworks_uid = payload.vectorworks_uid;
                entry.status = InstructionStatus::Applied;
                applied.instruction_results.push_back(entry);
            }
            return applied;
        });
    EXPECT_EQ(sent, (std::vector<std::string>{"i-1", "i-3"}));
    ASSERT_EQ(outcome.instruction_results.size(), 3u);
    EXPECT_EQ(CountOutcomes(outcome).applied, 2u);
    EXPECT_EQ(outcome.instruction_results[0].status, InstructionStatus::Applied);
    // Index 1 is i-2's place in the batch: deferred results are merged in batch order and not
    // appended after the applied ones.
    const InstructionApplyResult& deferred = outcome.instruction_results[1];
    EXPECT_EQ(deferred.instruction_id, "i-2");
    EXPECT_EQ(deferred.vectorworks_uid, "u-2");
    EXPECT_EQ(deferred.status, InstructionStatus::Deferred);
    EXPECT_EQ(deferred.message, kDocumentChangedAckMessage);
    EXPECT_EQ(outcome.instruction_results[2].instruction_id, "i-3");

    // Nothing unchanged, or a host that could tell nothing: nothing reaches
    // the apply, and the outcome is the document change's.
    bool called = false;
    const auto never = [&](const std::vector<FixturePayload>&) {
        called = true;
        return ApplyResult{};
    };
    // Same batch and same targets as above; only the present readings are replaced by default
    // ones. Even i-1 and i-3, applied before, are now deferred.
    const ApplyResult none = ApplyWhereUnchanged(batch, targets, std::vector<TargetReading>(3), never);
    EXPECT_FALSE(called);
    ASSERT_EQ(none.instruction_results.size(), 3u);
    for (const InstructionApplyResult& entry : none.instruction_results) EXPECT_EQ(entry.status, InstructionStatus::Deferred);
}

TEST(TargetsAsRead, ACreationOrRepairTakesItsTargetReadBeforeTheApplyUntilTheBatchChangesWhichDevicesThereAre) {
    const std::vector<FixturePayload> reading = {Device("u-1", 1, "h1"), Device("u-2", 2, "h2"),
                                                 Device("u-3", 3, "h3", "RF-3")};
    const std::vector<FixturePayload> batch = {
        Instruction("i-1", "u-1"), Instruction("i-2", "u-planned", "repair_object", "RF-3"),
        Instruction("i-3", "u-new", "create_object", "RF-new"), Instruction("i-4", "u-2", "delete_object"),
        Instruction("i-5", "u-newer", "create_object", "RF-newer")};
    // Runs parallel to the batch, index by index. The second entry is object 3 because the repair
    // is resolved by RF-3 and not by u-planned. With these readings none of the five has changed,
    // so all of them reach the callback.
    const std::vector<TargetReading> now = {Present(1, "h1"), Present(3, "h3", "RF-3"), Is(Found::Absent),
                                            Present(2, "h2"), Is(Found::Absent)};
    // A missing key would mean that an instruction was not sent; an empty optional means it was
    // sent without a target resolved beforehand.
    std::map<std::string, std::optional<uint64_t>> resolved;
    ApplyWhereUnchanged(batch, ReadTargetsOfBatch(reading, batch), now, [&](const std::vector<FixturePayload>& sent) {
        for (const FixturePayload& payload : sent) resolved[payload.instruction_id] = payload.target_resolved_before_apply;
        // Gives a valid result for what was sent without applying anything; the outcome itself is
        // not looked at here.
        return DeferForDocumentChange(sent);
    });
    // The repair's target, then the creation's none; after the repair has
    // stamped a device, the apply resolves again.
    const std::map<std::string, std::optional<uint64_t>> expected = {
        {"i-1", std::nullopt}, {"i-2", 3u}, {"i-3", std::nullopt}, {"i-4", std::nullopt}, {"i-5", std::nullopt}};
    EXPECT_EQ(resolved, expected);
}

}  // namespace
}  // namespace RGSync
