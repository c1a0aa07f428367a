/*
 * Checks the fake host the state tests run on, so that a passing state test says something about
 * host behaviour. One test covers stored settings and drawing values, where absent, empty and
 * shared values differ. The other sets scripted answers first, makes the calls, then reads back
 * what the fake recorded about them.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_host.h"

namespace RGSync {
namespace {

// The double must behave like the host where the state layer depends on it.
TEST(FakeHost, SettingsAndDrawingValuesFollowTheHostRules) {
    FakeHost host;
    EXPECT_FALSE(host.ReadSetting("k"));
    host.ClearSetting("k");
    EXPECT_EQ(host.ReadSetting("k"), "");  // cleared: present and empty

    host.WriteDocumentValue("document_guid", "");
    EXPECT_FALSE(host.ReadDocumentValue("document_guid"));  // empty text reads as no value
    host.WriteDocumentValue("", "ignored");
    EXPECT_FALSE(host.ReadDocumentValue(""));

    host.WriteDocumentValue("custom_a", "1");
    // The second write goes under custom_a, yet custom_b reads 1, because both names land on one
    // entry; the last write to either would win.
    EXPECT_EQ(host.ReadDocumentValue("custom_b"), "1");  // other names share index 100
    EXPECT_EQ(host.document_block.count(100), 1u);

    host.WriteDocumentValue("portable_version", "1");
    host.ClearDocumentValues();
    EXPECT_FALSE(host.ReadDocumentValue("portable_version"));
    EXPECT_TRUE(host.document_block.empty());
}

TEST(FakeHost, ScriptedAnswersAndRecordedCalls) {
    FakeHost host;
    // With prompt_answer unset the default comes back, while an answer set to empty text is
    // returned as empty. Both calls are recorded.
    EXPECT_EQ(host.PromptForText("Rigbinder API Key", "dflt"), "dflt");  // cancelled
    host.prompt_answer = "";
    EXPECT_EQ(host.PromptForText("Rigbinder API Key", "dflt"), "");
    ASSERT_EQ(host.prompts.size(), 2u);
    EXPECT_EQ(host.prompts[0].label, "Rigbinder API Key");

    host.ShowStatusMessage("Rigbinder Sync started.", kTransientMessage);
    ASSERT_EQ(host.status_messages.size(), 1u);
    EXPECT_EQ(host.status_messages[0].kind, kTransientMessage);

    FixturePayload device;
    device.vectorworks_uid = "{A1}";
    host.lighting_devices = {device};
    const auto extraction = host.BeginLightingDeviceExtraction({{"channel", "Channel"}}, nullptr);
    // A zero time budget still finishes the read in one slice, so callers need no loop here.
    EXPECT_TRUE(extraction->ReadSlice(std::chrono::nanoseconds{0}));
    EXPECT_EQ(extraction->TakePayloads().size(), 1u);
    EXPECT_EQ(host.extractions.at(0).field_mapping.at("channel"), "Channel");

    host.apply_result.instruction_results.resize(1);
    host.apply_result.instruction_results[0].status = InstructionStatus::Applied;
    EXPECT_EQ(CountOutcomes(host.ApplyFixtures({device})).applied, 1u);
    EXPECT_EQ(host.apply_calls.at(0).at(0).vectorworks_uid, "{A1}");
}

}  // namespace
}  // namespace RGSync
