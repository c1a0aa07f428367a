/*
 * Checks how requested coordinates and rotation are applied to a Lighting Device and how the
 * outcome is folded into the per-field results. Requests use canonical keys, and the payload's
 * mapping links those to the drawing's field names, which the merge and the carried-field check
 * both need. Each table case runs one request on a new simulated device, then compares the
 * reported state, observed text and message, and the placement the device ends up with. The cases
 * share one simulator, so each iteration has to remove its device and reset its fault.
 */
#include <gtest/gtest.h>

#include "apply/geometry_apply.h"
#include "apply_test_fixture.h"

namespace RGSync::testing {
namespace {

using GeometryTest = ApplyTest;

// The canonical values are the geometry request. The second map, keyed by field name, holds the
// requested text for merged field entries, so tests without a merge leave it empty.
FixturePayload GeometryPayload(StringMap canonical_values, StringMap values = {}) {
    FixturePayload payload;
    payload.canonical_values = std::move(canonical_values);
    payload.values = std::move(values);
    payload.canonical_field_mapping = StandardMapping();
    return payload;
}

// One row of the table. The rows are positional aggregates, so a reordered or inserted field
// shifts the values of every row. A key absent from observed or messages is itself an expectation:
// no observed value, or an empty message.
struct GeometryCase {
    const char* name;
    VWSim::Placement before;
    StringMap request;  // canonical key -> text
    bool write_enabled;
    bool writes_ignored;
    std::map<std::string, GeometryKeyState> states;
    std::map<std::string, std::string> observed;
    std::map<std::string, std::string> messages;
    VWSim::Placement after;
};

TEST_F(GeometryTest, ApplyFixtureGeometryCases) {
    using S = GeometryKeyState;
    // Rotation is compared modulo whole turns: 370 - 360 = 10 matches a device at 10, while -190 +
    // 360 = 170 differs from one at 0. 1e20 leaves 280 after whole turns, which is -80. Blank text
    // counts as 0, but trailing letters (12abc) or a number beyond the range of a double (1e999)
    // make that key an error without stopping the others.
    const GeometryCase cases[] = {
        {"within the coordinate tolerance", {100.0000002, 0, 0, 0}, {{"x_coordinate", "100"}}, true, false,
         {{"x_coordinate", S::Unchanged}}, {{"x_coordinate", "100"}}, {}, {100.0000002, 0, 0, 0}},
        {"370 degrees is 10", {0, 0, 0, 10}, {{"rotation", "370"}}, true, false, {{"rotation", S::Unchanged}},
         {{"rotation", "10"}}, {}, {0, 0, 0, 10}},
        {"-190 turns an object at 0 by 170 about its insertion point", {5, 7, 1, 0}, {{"rotation", "-190"}}, true,
         false, {{"rotation", S::Changed}}, {{"rotation", "170"}}, {}, {5, 7, 1, 170}},
        {"an empty coordinate moves to 0", {12, 3, 0, 0}, {{"x_coordinate", " \t"}, {"y_coordinate", "3"}}, true,
         false, {{"x_coordinate", S::Changed}, {"y_coordinate", S::Unchanged}},
         {{"x_coordinate", "0"}, {"y_coordinate", "3"}}, {}, {0, 3, 0, 0}},
        {"an uninterpretable value leaves the other keys applied", {0, 0, 0, 0},
         {{"x_coordinate", "12abc"}, {"y_coordinate", "40.5"}, {"z_coordinate", "-2"}}, true, false,
         {{"x_coordinate", S::Error}, {"y_coordinate", S::Changed}, {"z_coordinate", S::Changed}},
         {{"y_coordinate", "40.5"}, {"z_coordinate", "-2"}},
         {{"x_coordinate", "Rigbinder supplied a geometry value that Vectorworks could not interpret."}},
         {0, 40.5, -2, 0}},
        {"a host that ignores the placement", {1, 2, 0, 30}, {{"x_coordinate", "50"}, {"rotation", "45"}, {"y_coordinate", "2"}},
         true, true, {{"x_coordinate", S::NotRetained}, {"rotation", S::NotRetained}, {"y_coordinate", S::Unchanged}},
         {{"x_coordinate", "1"}, {"rotation", "30"}, {"y_coordinate", "2"}},
         {{"x_coordinate", "Vectorworks did not retain the requested object geometry."},
          {"rotation", "Vectorworks did not retain the requested object geometry."}},
         {1, 2, 0, 30}},
        {"writing disabled checks only", {1, 2, 3, 90}, {{"x_coordinate", "1"}, {"z_coordinate", "4"}, {"rotation", "-270"}},
         false, false, {{"x_coordinate", S::Unchanged}, {"z_coordinate", S::NotRetained}, {"rotation", S::Unchanged}},
         {{"x_coordinate", "1"}, {"z_coordinate", "3"}, {"rotation", "90"}},
         {{"z_coordinate", "Vectorworks did not retain the requested object geometry."}}, {1, 2, 3, 90}},
        {"a turn to 1e20 degrees ends at -80 after whole turns", {3, 4, 0, 30}, {{"rotation", "1e20"}}, true, false,
         {{"rotation", S::Changed}}, {{"rotation", "-80"}}, {}, {3, 4, 0, -80}},
        {"-1e20 degrees is already 80", {0, 0, 0, 80}, {{"rotation", "-1e20"}}, true, false,
         {{"rotation", S::Unchanged}}, {{"rotation", "80"}}, {}, {0, 0, 0, 80}},
        {"a rotation out of range is refused", {0, 0, 0, 30}, {{"rotation", "1e999"}}, true, false,
         {{"rotation", S::Error}}, {},
         {{"rotation", "Rigbinder supplied a geometry value that Vectorworks could not interpret."}}, {0, 0, 0, 30}},
        {"hexadecimal and exponent forms", {0, 0, 0, 0}, {{"x_coordinate", "0x10"}, {"y_coordinate", "1.5e2"}}, true,
         false, {{"x_coordinate", S::Changed}, {"y_coordinate", S::Changed}},
         {{"x_coordinate", "16"}, {"y_coordinate", "150"}}, {}, {16, 150, 0, 0}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = AddDevice("U", DeviceOptions().At(c.before.x, c.before.y, c.before.z, c.before.rotation));
        // Set once the device stands at its start placement, so that the fault affects only what
        // the apply call writes.
        sim.Faults().placement_writes_ignored = c.writes_ignored;

        const GeometryApplyResult result = ApplyFixtureGeometry(sim, device, GeometryPayload(c.request), c.write_enabled);

        // Equal sizes together with the lookups below prove that no unrequested key is reported. A
        // failed ASSERT leaves the whole test, so the remaining cases do not run.
        ASSERT_EQ(result.size(), c.states.size());
        for (const auto& [key, state] : c.states) {
            ASSERT_TRUE(result.contains(key)) << key;
            const GeometryKeyResult& r = result.at(key);
            EXPECT_EQ(r.state, state) << key;
            const auto observed = c.observed.find(key);
            if (observed != c.observed.end()) {
                EXPECT_EQ(r.observed.value_or("<none>"), observed->second) << key;
            } else {
                EXPECT_FALSE(r.observed) << key;
            }
            const auto message = c.messages.find(key);
            EXPECT_EQ(r.message, message != c.messages.end() ? message->second : "") << key;
        }
        const VWSim::Placement after = sim.PlacementOf(device);
        // The tolerance is finer than the 0.0000002 by which the first case is off its request, so
        // a key reported as unchanged but written anyway would show up here.
        EXPECT_NEAR(after.x, c.after.x, 1e-9);
        EXPECT_NEAR(after.y, c.after.y, 1e-9);
        EXPECT_NEAR(after.z, c.after.z, 1e-9);
        // Both sides are normalized because the device may hold the same direction with another
        // number of whole turns, such as 280 for -80.
        EXPECT_NEAR(NormalizeAngle(after.rotation), NormalizeAngle(c.after.rotation), 1e-6);
        // Every case reuses the UUID U, so this device must go before the next one is added.
        sim.Objects().DeleteObject(device);
        sim.Faults().placement_writes_ignored = false;
    }
}

TEST_F(GeometryTest, NoObjectOrNoRequestTouchesNothing) {
    // Without an object the result is empty even though the coordinate is valid and writing is
    // enabled: no key gets an error state.
    EXPECT_TRUE(ApplyFixtureGeometry(sim, VWSdk::kNoObject, GeometryPayload({{"x_coordinate", "1"}}), true).empty());
    const auto device = AddDevice("U", DeviceOptions().At(3, 4));
    EXPECT_TRUE(ApplyFixtureGeometry(sim, device, GeometryPayload({{"fixture_type", "Spot"}}), true).empty());
    EXPECT_DOUBLE_EQ(sim.PlacementOf(device).x, 3);
}

TEST_F(GeometryTest, IsGeometryCarriedFieldNeedsTheMappingAndTheRequest) {
    const FixturePayload payload = GeometryPayload({{"x_coordinate", "1"}, {"channel", "4"}});
    // The mapping ties this field name to x_coordinate, and the request holds that key; both must
    // be so.
    EXPECT_TRUE(IsGeometryCarriedField(payload, "X Position"));
    EXPECT_FALSE(IsGeometryCarriedField(payload, "Y Position"));  // mapped but not requested
    EXPECT_FALSE(IsGeometryCarriedField(payload, "Channel"));     // requested but not geometry
    EXPECT_FALSE(IsGeometryCarriedField(payload, "Unmapped"));
}

TEST_F(GeometryTest, MergeGeometryResultsIntoFieldEntries) {
    FixturePayload payload = GeometryPayload({{"x_coordinate", "10"}, {"y_coordinate", "20"}, {"z_coordinate", "x"},
                                              {"rotation", "0"}},
                                             {{"X Position", "10"}, {"Y Position", "20"}, {"Rotation", "0"}});
    payload.canonical_field_mapping.erase("rotation");
    payload.canonical_field_mapping["rotation"] = "";  // an empty mapping is skipped
    GeometryApplyResult geometry;
    geometry["x_coordinate"] = {GeometryKeyState::Changed, {}, "10"};
    geometry["y_coordinate"] = {GeometryKeyState::Unchanged, {}, "20"};
    geometry["z_coordinate"] = {GeometryKeyState::Error, "bad", {}};
    geometry["rotation"] = {GeometryKeyState::Changed, {}, "0"};

    // The first entry has already succeeded and the second has failed before the merge, so the
    // merge meets both an entry to keep and one to overwrite.
    std::vector<FieldApplyResult> fields = {{"Y Position", FieldStatus::Applied, "20", "", "", false},
                                            {"X Position", FieldStatus::FieldMissing, "10", "old", "", false}};
    std::vector<std::string> failed = {"X Position", "Other"};
    bool changed = false;
    bool all_current = true;
    MergeGeometryResults(payload, geometry, fields, failed, changed, &all_current);

    // Four geometry results give three entries: Y and X reuse theirs, Z adds one, and rotation
    // adds none because its mapping is empty.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].vw_field, "Y Position");
    EXPECT_EQ(WireText(fields[0].status), "applied");  // an earlier applied entry stays applied
    EXPECT_EQ(fields[0].observed_value, "20");
    EXPECT_EQ(fields[1].vw_field, "X Position");  // replaced in place
    EXPECT_EQ(WireText(fields[1].status), "applied");
    EXPECT_EQ(fields[1].message, "");
    EXPECT_TRUE(fields[1].has_observed_value);
    EXPECT_EQ(fields[2].vw_field, "Z Position");  // appended, no value requested for it
    EXPECT_EQ(WireText(fields[2].status), "error");
    EXPECT_EQ(fields[2].message, "bad");
    EXPECT_EQ(fields[2].value, "");
    EXPECT_FALSE(fields[2].has_observed_value);
    // X Position leaves the list because its geometry succeeded, Z Position joins it because of
    // its error, and Other, which has no geometry result, stays.
    EXPECT_EQ(failed, (std::vector<std::string>{"Other", "Z Position"}));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(all_current);

    // Unchanged alone keeps the flags and reports already_current.
    std::vector<FieldApplyResult> fresh;
    std::vector<std::string> none;
    bool changed2 = false;
    bool current2 = true;
    GeometryApplyResult unchanged;
    unchanged["y_coordinate"] = {GeometryKeyState::Unchanged, {}, "20"};
    MergeGeometryResults(payload, unchanged, fresh, none, changed2, &current2);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(WireText(fresh[0].status), "already_current");
    EXPECT_EQ(fresh[0].value, "20");
    EXPECT_FALSE(changed2);
    EXPECT_TRUE(current2);
}

}  // namespace
}  // namespace RGSync::testing
