/*
 * Exercises the rules of extraction on plain maps, with no host or drawing. A mapping leads from a
 * key such as "channel" to the name of a field in the drawing; MakeExtractionPlan turns it into a
 * plan, and WriteGeometryFields and BlankPlaceholderValues then change a map of field values in
 * place as the plan says. The two number readers work without a plan.
 */
#include "host/vw2026/extraction_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RGSyncTest {
namespace {

using RGSync::ExtractionPlan;
using RGSync::MakeExtractionPlan;
using RGSync::StringMap;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Digits are taken up to the first other character, so "12.9" gives 12, while "- 5" has no digit
// right after its sign and gives nothing. A number above 2147483647 gives nothing too, rather than
// being clamped or wrapped.
TEST(ParseLeadingPositiveInt, TakesTheLeadingBaseTenNumberWhenItIsAPositive32BitValue) {
    struct Case {
        std::string text;
        std::optional<int32_t> expected;
    };
    const std::vector<Case> cases{
        {"12", 12},
        {"  12  ", 12},
        {"+12", 12},
        {"12abc", 12},
        {"12.9", 12},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"-0", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc12", std::nullopt},
        {"+", std::nullopt},
        {"- 5", std::nullopt},
        {"0x10", std::nullopt},  // base 10 only: the number is 0
        {"\t\n42\r", 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RGSync::ParseLeadingPositiveInt(c.text), c.expected) << "'" << c.text << "'";
    }
}

TEST(ReadMappedPositiveInt, NeedsAMappedFieldThatWasRead) {
    const StringMap mapping{{"channel", "Channel"}, {"address", ""}, {"dmx_circuit", "Circuit"}};
    // The entry under the empty name holds a usable number, so "address" would give 5 if a key
    // mapped to "" counted as mapped.
    const StringMap fields{{"Channel", "12"}, {"", "5"}};
    EXPECT_EQ(RGSync::ReadMappedPositiveInt(mapping, fields, "channel"), 12);
    EXPECT_EQ(RGSync::ReadMappedPositiveInt(mapping, fields, "address"), std::nullopt);      // mapped to ""
    EXPECT_EQ(RGSync::ReadMappedPositiveInt(mapping, fields, "dmx_circuit"), std::nullopt);  // not read
    EXPECT_EQ(RGSync::ReadMappedPositiveInt(mapping, fields, "absolute_address"), std::nullopt);
}

TEST(MakeExtractionPlan, ReadsEveryDistinctMappedFieldOnce) {
    const StringMap mapping{{"channel", "Channel"},  {"absolute_address", "DMX"},
                            {"address", "DMX"},      {"x_coordinate", "X"},
                            {"rotation", ""},        {"gobo_1", "Gobo"},
                            {"unit_number", "Unit"}, {"class_name", "Class"}};
    const ExtractionPlan plan = MakeExtractionPlan(mapping);
    // Eight keys give six names: "DMX" serves two keys, and the empty name is not read.
    EXPECT_THAT(plan.names_to_read, UnorderedElementsAre("Channel", "DMX", "X", "Gobo", "Unit", "Class"));
    // Four slots, x first. A key without a mapping and a key mapped to "" both leave an empty name
    // in their slot.
    EXPECT_THAT(plan.geometry_fields, ElementsAre("X", "", "", ""));
    std::vector<std::string> placeholder_fields;
    for (const auto& field : plan.placeholder_fields) {
        // The "+" marks the rows for which a number below 1 counts as a placeholder, not just
        // zero.
        placeholder_fields.push_back(field.vw_field + (field.positive_only ? "+" : ""));
    }
    // Table order; a row mapped to an empty name is kept and matches nothing.
    EXPECT_THAT(placeholder_fields, ElementsAre("Channel+", "DMX+", "DMX+", "Gobo", "X", "", "Class"));
    EXPECT_EQ(plan.channel_field, "Channel");
    EXPECT_EQ(plan.absolute_address_field, "DMX");
    EXPECT_EQ(plan.address_field, "DMX");
}

// The channel, circuit and address keys lose any number below 1, so "0.9" is blanked; the other
// table keys lose only zero, so "gobo_1" keeps "0.9" and "-1". The whole text must be a number,
// hence "0abc" stays. "unit_number" is not in the table and keeps its "0".
TEST(BlankPlaceholderValues, BlanksZerosOfTheTableKeysOnly) {
    struct Case {
        std::string key;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"channel", "0", ""},          {"channel", "-1", ""},           {"channel", "0.9", ""},
        {"channel", " 0 ", ""},        {"channel", "1.5", "1.5"},       {"channel", "0abc", "0abc"},
        {"power_circuit", "-3", ""},   {"dmx_circuit", "0.5", ""},      {"network_circuit", "2", "2"},
        {"absolute_address", "0", ""}, {"address", "-0.0", ""},         {"gobo_1", "0", ""},
        {"gobo_2", "0.000", ""},       {"gobo_1", "-1", "-1"},          {"gobo_1", "0.9", "0.9"},
        {"x_coordinate", "0e5", ""},   {"rotation", "0x0", ""},         {"class_name", "0", ""},
        {"accessories", "00", ""},     {"accessories", "none", "none"}, {"unit_number", "0", "0"},
        {"channel", "inf", "inf"},     {"channel", "nan", "nan"},       {"channel", "1e999", "1e999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " '" + c.text + "'");
        const ExtractionPlan plan = MakeExtractionPlan({{c.key, "Field"}});
        // "Other" is not mapped, so its zero has to survive.
        StringMap fields{{"Field", c.text}, {"Other", "0"}};
        RGSync::BlankPlaceholderValues(plan, fields);
        EXPECT_EQ(fields.at("Field"), c.expected);
        EXPECT_EQ(fields.at("Other"), "0");
    }
}

TEST(WriteGeometryFields, WritesOnlyMappedKeys) {
    VWSdk::TransformMatrix placement;
    // The zero y leaves the "7" already there, the z of 3.25 is written nowhere because its key is
    // not mapped, and "R" had no entry and receives "0". That zero is still visible because
    // blanking is a separate step, not run here.
    placement.offset = {10.0, 0.0, 3.25};
    StringMap fields{{"Y", "7"}};
    const ExtractionPlan plan =
        MakeExtractionPlan({{"x_coordinate", "X"}, {"y_coordinate", "Y"}, {"rotation", "R"}});
    RGSync::WriteGeometryFields(plan, placement, fields);
    EXPECT_THAT(fields, UnorderedElementsAre(std::pair<const std::string, std::string>{"X", "10"},
                                             std::pair<const std::string, std::string>{"Y", "7"},
                                             std::pair<const std::string, std::string>{"R", "0"}));
}

}  // namespace
}  // namespace RGSyncTest
