/*
 * Tests how a fixture's identity is read from a device, stored on it, and used to decide which
 * device an instruction means. The identity lives in a field of a record format, which the store
 * creates or completes when needed, and the store counts as done only if a read gives the same
 * text back. ResolveIdentityTarget weighs that identity against the UID in the payload. Host
 * faults are injected to show that a refusal is kept apart from an empty answer.
 */
#include <gtest/gtest.h>

#include <variant>

#include "apply/apply_failure.h"
#include "apply/fixture_identity.h"
#include "apply_test_fixture.h"
#include "drawing/ask_host.h"

namespace RGSync::testing {
namespace {

using VWSim::FieldFault;
using VWSim::FieldFaultKind;
using VWSim::FieldStore;

using IdentityTest = ApplyTest;

// An identity the host refuses to read is asked again, and a second refusal
// raises: it is never read as no identity.
TEST_F(IdentityTest, ReadGivesTheTrimmedFieldOrNothingAndNeverAnswersARefusal) {
    const auto plain = AddDevice("U-1");
    const auto stamped = AddDevice("U-2", DeviceOptions().Identity(" \tF-1 "));
    const auto unreadable = AddDevice("U-3", DeviceOptions().Identity("F-3"));
    // No object is a valid question with an empty answer, so callers need not test the handle
    // first.
    EXPECT_EQ(ReadFixtureIdentity(sim, VWSdk::kNoObject), "");
    EXPECT_EQ(ReadFixtureIdentity(sim, plain), "");
    EXPECT_EQ(ReadFixtureIdentity(sim, stamped), "F-1");
    // A single refusal is used up by the first attempt, so the second one succeeds and the caller
    // notices nothing.
    sim.Faults().record_read_failures = 1;
    EXPECT_EQ(ReadFixtureIdentity(sim, unreadable), "F-3");
    // This fault lasts, unlike the counter above, so the repeated read is refused too and
    // HostRefusal reaches the caller.
    sim.Faults().field_faults = {{FieldFaultKind::ThrowOnRead, kFixtureSyncIdField, unreadable, FieldStore::Record, {}}};
    EXPECT_THROW(ReadFixtureIdentity(sim, unreadable), HostRefusal);
}

TEST_F(IdentityTest, StoreCreatesTheFormatOnFirstNeedAndReadsBack) {
    const auto device = AddDevice("U-1");
    // The format must be absent at first, or the test would not show that the store creates it.
    ASSERT_FALSE(sim.Records().FindRecordFormat(kFixtureIdentityFormatName));
    EXPECT_EQ(StoreFixtureIdentity(sim, device, "F-1"), IdentityStoreOutcome::Stored);
    const auto format = sim.Records().FindRecordFormat(kFixtureIdentityFormatName);
    ASSERT_TRUE(format);
    EXPECT_TRUE(sim.Records().FormatHasField(format, kFixtureSyncIdField));
    EXPECT_EQ(sim.Objects().GetObjectVariable(format, VWSdk::ObjectVariables::kRecordFormatFlag900),
              VWSdk::ObjectVariable{false});
    EXPECT_EQ(ReadFixtureIdentity(sim, device), "F-1");

    // Stamping the same identity again writes nothing: a write would fail here.
    sim.Faults().field_faults = {{FieldFaultKind::ThrowOnWrite, "", {}, FieldStore::Record, {}}};
    EXPECT_EQ(StoreFixtureIdentity(sim, device, "F-1"), IdentityStoreOutcome::AlreadyCurrent);
    // A different identity needs a write, which throws. The store turns that into Failed, and the
    // device keeps "F-1".
    EXPECT_EQ(StoreFixtureIdentity(sim, device, "F-2"), IdentityStoreOutcome::Failed);
    EXPECT_EQ(ReadFixtureIdentity(sim, device), "F-1");
}

// The existing format has an unrelated field only, so the store must extend it and not take its
// presence as proof that the identity field exists.
TEST_F(IdentityTest, StoreAddsAMissingFieldToAnExistingFormat) {
    const auto format = sim.AddRecordFormat(kFixtureIdentityFormatName, {{"Other", "x"}});
    const auto device = AddDevice("U-1");
    EXPECT_EQ(StoreFixtureIdentity(sim, device, "F-1"), IdentityStoreOutcome::Stored);
    EXPECT_TRUE(sim.Records().FormatHasField(format, kFixtureSyncIdField));
    EXPECT_EQ(ReadFixtureIdentity(sim, device), "F-1");
}

// Separates Nothing, where there is no device or identity to work with, from Failed, where a store
// was tried and did not hold.
TEST_F(IdentityTest, StoreOutcomesWithoutIdentityOrWithAHostThatDropsIt) {
    const auto device = AddDevice("U-1");
    EXPECT_EQ(StoreFixtureIdentity(sim, VWSdk::kNoObject, "F-1"), IdentityStoreOutcome::Nothing);
    EXPECT_EQ(StoreFixtureIdentity(sim, device, ""), IdentityStoreOutcome::Nothing);
    EXPECT_FALSE(sim.Records().FindRecordFormat(kFixtureIdentityFormatName));  // no host access

    // Surrounding spaces never read back equal.
    EXPECT_EQ(StoreFixtureIdentity(sim, device, " F-1"), IdentityStoreOutcome::Failed);

    // The host drops the value without an error, so only the read after the write can reveal it.
    sim.Faults().field_faults = {{FieldFaultKind::IgnoreWrite, kFixtureSyncIdField, {}, FieldStore::Record, {}}};
    EXPECT_EQ(StoreFixtureIdentity(sim, device, "F-2"), IdentityStoreOutcome::Failed);
    sim.Faults().field_faults.clear();

    const auto other = AddDevice("U-2");
    // A separate drawing has no identity format yet, so the store must create one and runs into
    // the refused creation.
    VWSim::SimVectorworks fresh;
    fresh.Faults().record_format_creation_fails = true;
    const auto lone = fresh.AddLightingDevice(DeviceSpec("U-9"));
    EXPECT_EQ(StoreFixtureIdentity(fresh, lone, "F-9"), IdentityStoreOutcome::Failed);
    EXPECT_EQ(ReadFixtureIdentity(sim, other), "");
}

// Identity takes precedence over the UID, and a UID match is accepted only for a device without
// identity. Contradictions raise ApplyFailure and do not pick a device.
TEST_F(IdentityTest, ResolveIdentityTarget) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> devices;  // uuid, identity
        std::string uid;
        std::string identity;
        int target;  // index into devices, -1 none
        // Null means that no exception is expected; a target of -1 then stands for the plain
        // answer "no such device".
        const char* failure;
    };
    const Case cases[] = {
        {"identity match", {{"U-1", ""}, {"U-2", "F-1"}}, "U-9", "F-1", 1, nullptr},
        {"identity and uid on the same object", {{"U-1", "F-1"}}, "U-1", "F-1", 0, nullptr},
        {"uid match without identity is adopted", {{"U-1", ""}, {"U-2", ""}}, "U-2", "F-1", 1, nullptr},
        {"a shared uid means the device its lookup answers, not the copy", {{"U-1", ""}, {"U-1", ""}}, "U-1", "F-1",
         0, nullptr},
        {"neither", {{"U-1", "F-0"}}, "U-9", "F-1", -1, nullptr},
        {"no identity requested", {{"U-1", ""}}, "U-1", "", -1, kIdentityRequiredMessage},
        {"duplicate identities, one also the uid", {{"U-1", "F-1"}, {"U-2", "F-1"}}, "U-1", "F-1", -1,
         kDuplicateIdentityMessage},
        {"uid and identity on different objects", {{"U-1", "F-1"}, {"U-2", ""}}, "U-2", "F-1", -1,
         kIdentityUidMismatchMessage},
        {"uid match of another fixture", {{"U-1", "F-other"}}, "U-1", "F-1", -1, kTargetOfOtherFixtureMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drawing per case keeps UUIDs and identities such as "U-1" and "F-1" from meeting
        // those of another case.
        VWSim::SimVectorworks drawing;
        std::vector<VWSdk::ObjectHandle> handles;
        for (const auto& [uuid, identity] : c.devices) {
            // Handles keep the order of the table, so target works as an index even where two
            // devices share a UUID and only the handle tells them apart.
            handles.push_back(drawing.AddLightingDevice(DeviceSpec(uuid, identity)));
        }
        FixturePayload payload;
        payload.vectorworks_uid = c.uid;
        payload.rigbinder_fixture_id = c.identity;
        if (c.failure != nullptr) {
            try {
                ResolveIdentityTarget(drawing, payload);
                // Reached only if the call above returns, which would otherwise let a missing
                // exception pass unnoticed.
                ADD_FAILURE() << "no failure";
            } catch (const ApplyFailure& failure) {
                EXPECT_STREQ(failure.what(), c.failure);
            }
        } else {
            // For "neither", target -1 becomes kNoObject: finding no device is a normal answer
            // here, not a failure.
            const VWSdk::ObjectHandle expected = c.target >= 0 ? handles[static_cast<size_t>(c.target)] : VWSdk::kNoObject;
            EXPECT_EQ(ResolveIdentityTarget(drawing, payload), expected);
        }
    }
}

}  // namespace
}  // namespace RGSync::testing
