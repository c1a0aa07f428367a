#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/fixture_states.h"
#include "sync/apply_outcomes.h"
#include "sync/local_changes.h"
#include "sync/parked_apply.h"
#include "sync/snapshot_hash.h"

namespace RGSync {
namespace {

// Takes the field hash as given instead of computing it, so a test decides by hand which payloads
// count as equal. The channel stays unset unless passed.
FixturePayload Payload(const std::string& uid, const std::string& hash, std::optional<int32_t> channel = {}) {
    FixturePayload payload;
    payload.vectorworks_uid = uid;
    payload.field_hash = hash;
    payload.channel = channel;
    return payload;
}

// A payload without a uid adds no bytes, not even separators, so a list holding just that one
// hashes like an empty list.
TEST(ComputeSnapshotHash, EmptyIsTheOffsetBasis) {
    EXPECT_EQ(ComputeSnapshotHash({}), "14695981039346656037");
    EXPECT_EQ(ComputeSnapshotHash({Payload("", "ignored")}), "14695981039346656037");
}

// Each entry contributes "uid:hash|" in uid order, so the drawing's listing order cannot alter the
// result.
TEST(ComputeSnapshotHash, FnvOfSortedEntries) {
    // FNV-1a 64 of "a:x|b:y|", computed independently.
    uint64_t h = 14695981039346656037ULL;
    // The XOR comes before the multiplication, as FNV-1a requires; swapping them gives a different
    // hash.
    for (char c : std::string("a:x|b:y|")) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    const std::string expected = std::to_string(h);
    EXPECT_EQ(ComputeSnapshotHash({Payload("a", "x"), Payload("b", "y")}), expected);
    EXPECT_EQ(ComputeSnapshotHash({Payload("b", "y"), Payload("", "z"), Payload("a", "x")}), expected);
    EXPECT_NE(ComputeSnapshotHash({Payload("a", "x"), Payload("b", "z")}), expected);
}

TEST(LocalChanges, PresentSetAndChangedUids) {
    FixtureStateTable states;
    states["u1"] = MakeFixtureState(Payload("u1", "h1", 1), 100);
    states["u2"] = MakeFixtureState(Payload("u2", "h2"), 100);

    std::vector<FixturePayload> same{Payload("u1", "h1", 1), Payload("u2", "h2")};
    EXPECT_FALSE(PresentSetChanged(CollectPresentUids(same), states));
    EXPECT_TRUE(FindLocallyChangedUids(same, states, false).empty());

    // u1 keeps hash "h1" but moves from channel 1 to 2, so an equal hash alone does not make a
    // device unchanged. u2 differs by hash, and u3 has no stored state.
    std::vector<FixturePayload> edited{Payload("u1", "h1", 2), Payload("u2", "h2x"), Payload("u3", "h3"),
                                       Payload("", "none")};
    EXPECT_EQ(CollectPresentUids(edited), (std::vector<std::string>{"u1", "u2", "u3"}));
    EXPECT_TRUE(PresentSetChanged(CollectPresentUids(edited), states));
    EXPECT_EQ(FindLocallyChangedUids(edited, states, false), (UidSet{"u1", "u2", "u3"}));
    EXPECT_EQ(FindLocallyChangedUids(edited, states, true), (UidSet{"u1", "u2"}))
        << "objects without a stored state are not changes before a baseline";

    // Same count, different members; duplicates count once.
    EXPECT_TRUE(PresentSetChanged({"u1", "u9"}, states));
    // The list is as long as the table, two entries, but names one distinct uid, so comparing
    // sizes alone would miss that u2 is gone.
    EXPECT_TRUE(PresentSetChanged({"u1", "u1"}, states));
    EXPECT_FALSE(PresentSetChanged({"u1", "u2", "u1"}, states));
}

TEST(ApplyOutcomes, DeferEveryInstruction) {
    FixturePayload a = Payload("uid-a", "");
    a.instruction_id = "i-1";
    FixturePayload b = Payload("uid-b", "");
    b.instruction_id = "i-2";
    const ApplyResult deferred = DeferForDocumentChange({a, b});
    EXPECT_EQ(CountOutcomes(deferred).applied + CountOutcomes(deferred).failed + CountOutcomes(deferred).skipped, 0u);
    ASSERT_EQ(deferred.instruction_results.size(), 2u);
    EXPECT_EQ(deferred.instruction_results[1].instruction_id, "i-2");
    EXPECT_EQ(deferred.instruction_results[1].vectorworks_uid, "uid-b");
    EXPECT_EQ(WireText(deferred.instruction_results[1].status), "deferred");
    EXPECT_EQ(deferred.instruction_results[1].message,
              "Document changed before apply; refresh the observation and retry.");
    EXPECT_FALSE(RunHasProblems(0, 0, deferred));
}

TEST(ApplyOutcomes, ProblemsAndCounts) {
    using S = InstructionStatus;
    const auto with = [](std::initializer_list<S> statuses) {
        ApplyResult apply;
        for (const S status : statuses) {
            InstructionApplyResult entry;
            entry.status = status;
            apply.instruction_results.push_back(entry);
        }
        return apply;
    };
    const ApplyResult clean = with({S::Applied, S::AlreadyCurrent, S::Deferred, S::PendingGeometry});
    EXPECT_FALSE(RunHasProblems(0, 0, clean));
    EXPECT_TRUE(RunHasProblems(2, 0, clean));
    EXPECT_TRUE(RunHasProblems(0, 1, clean));
    for (const S problem : {S::Partial, S::ObjectMissing, S::Skipped, S::Error}) {
        EXPECT_TRUE(RunHasProblems(0, 0, with({S::Applied, problem}))) << WireText(problem);
    }

    // One counting rule: a skipped and a failed instruction are both sent as
    // "error" and counted apart; deferred and waiting ones are not counted.
    const ApplyResult mixed = with({S::Applied, S::Partial, S::AlreadyCurrent, S::ObjectMissing, S::Skipped,
                                    S::Error, S::Unset, S::Deferred, S::PendingGeometry});
    EXPECT_EQ(CountOutcomes(mixed), (ApplyCounts{.applied = 2, .already_current = 1, .not_found = 1, .skipped = 1,
                                                 .failed = 2}));
    EXPECT_EQ(WireText(S::Skipped), WireText(S::Error));
    EXPECT_EQ(WireText(FieldStatus::GeometryNotRetained), WireText(FieldStatus::Error));
}

// u1 appears twice, with channel 1 and then 2; the later payload replaces the whole state, hash
// included. The timestamp 1234 is stored as decimal text on each state.
TEST(BuildFixtureStates, OneStatePerUidLastWins) {
    FixturePayload first = Payload("u1", "old", 1);
    FixturePayload second = Payload("u1", "new", 2);
    const FixtureStateTable states =
        BuildFixtureStates({first, Payload("", "x"), second, Payload("u2", "h")}, 1234);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states.at("u1").field_hash, "new");
    EXPECT_EQ(states.at("u1").channel, 2);
    EXPECT_EQ(states.at("u1").updated_at, "1234");
    EXPECT_EQ(states.at("u2").updated_at, "1234");
}

}  // namespace
}  // namespace RGSync
