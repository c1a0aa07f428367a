/*
 * Drives the host adapter against a simulated Vectorworks, comparing what the adapter returns with
 * what the simulator recorded in its settings, drawing header, dialogs and message bar. Tests
 * inject host failures through Faults(), or install a null host to see what works without one.
 * Time comes from the variable now, which tests move by hand, so message lifetimes are checked to
 * the millisecond without waiting. A message leaves the bar only when a later adapter call
 * replaces, expires or clears it, so the order of clock changes and calls matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "host/vw2026/document_values.h"
#include "state/document_sync_config_store.h"
#include "sdk/current_host.h"

namespace RGSyncTest {
namespace {

using RGSync::kPersistentMessage;
using RGSync::kTransientMessage;
using VWSim::DialogAnswer;
using VWSim::DialogItemRecord;

// ------------------------------------------------------------- identity

TEST_F(AdapterTest, IdentityIsTheFileLocationOnceTheDrawingHasOne) {
    EXPECT_EQ(adapter.GetDocumentIdentity(), "active-document");

    // The file goes into the temp directory under a name carrying the test run's seed. The remove
    // call below returns false instead of throwing when there is no such file.
    const auto path = (std::filesystem::temp_directory_path() /
                       ("rgsync_adapter_identity_" +
                        std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".vwx.json"))
                          .string();
    sim.SaveDocumentAs(path);
    EXPECT_EQ(adapter.GetDocumentIdentity(), path);
    std::filesystem::remove(path);

    // The drawing was saved just above, yet a refused identifier still yields the untitled
    // identity. A missing identifier is a different fault and throws, as a later test shows.
    sim.Faults().file_identifier_refused = true;
    EXPECT_EQ(adapter.GetDocumentIdentity(), "active-document");
}

// A drawing made from a saved one (a template) has no file of its own yet
// still records the file it was stored under: asked twice, it stays untitled.
TEST_F(AdapterTest, ADrawingWithoutAFileIsUntitledWhateverFileItRecords) {
    // This value is an ordinary drawing value that travels with the drawing. If it were used as
    // the identity, every drawing made from one template would share that template's key.
    adapter.WriteDocumentValue("last_document_identity", "/Shows/Template.vwx");
    EXPECT_EQ(adapter.GetDocumentIdentity(), "active-document");
}

// Without its file identifier the host cannot tell which drawing is active:
// the identity is not guessed, and nothing is filed under the key that every
// untitled drawing shares.
TEST_F(AdapterTest, WithoutTheFileIdentifierTheIdentityIsAFailureNotTheUntitledOne) {
    sim.Faults().file_identifier_missing = true;
    EXPECT_THROW(adapter.GetDocumentIdentity(), VWSdk::HostError);

    RGSync::DocumentSyncConfig config;
    config.base_url = "http://127.0.0.1:51000";
    config.show_id = "show";
    config.api_key = "key";
    config.enabled = true;
    // Saving needs the identity to choose its key, so the identity failure has to come out of the
    // save as well.
    EXPECT_THROW(RGSync::SaveDocumentSyncConfig(adapter, config), VWSdk::HostError);
    // The fault is lifted so that the load can work out an identity again. The drawing is
    // untitled, so a config wrongly filed under "active-document" would be found here with enabled
    // set to true.
    sim.Faults().file_identifier_missing = false;
    EXPECT_FALSE(RGSync::LoadDocumentSyncConfig(adapter).enabled) << "nothing filed under a guessed key";
}

TEST_F(AdapterTest, WithoutAHostTheIdentityAndTheDrawingValuesFallBack) {
    // With no current host, the write and clear below have no expectation of their own: they pass
    // by not throwing, since an escaped exception fails the test.
    VWSdk::ScopedCurrentHost none{nullptr};
    EXPECT_EQ(adapter.GetDocumentIdentity(), "active-document");
    EXPECT_EQ(adapter.ReadDocumentValue("config_blob"), std::nullopt);
    adapter.WriteDocumentValue("config_blob", "x");
    adapter.ClearDocumentValues();
    EXPECT_EQ(adapter.PromptForText("Label", "default"), "default");
    // A setting cannot be read without a host; that is not a missing setting.
    EXPECT_THROW(adapter.ReadSetting("key"), VWSdk::HostError);
}

// ------------------------------------------------------------- settings

TEST_F(AdapterTest, SettingsLiveInTheCategoryAndAClearedSettingReadsEmpty) {
    // A setting that was never written reads as nullopt, while a cleared one reads as an empty
    // string at the end of this test. Callers have to treat both as "no value".
    EXPECT_EQ(adapter.ReadSetting("pending_apply_ack"), std::nullopt);

    adapter.WriteSetting("pending_apply_ack", "{\"a\":1}");
    EXPECT_EQ(adapter.ReadSetting("pending_apply_ack"), "{\"a\":1}");
    // Reads past the adapter to pin the category name. Under another category the adapter would
    // still read back its own writes, but settings saved earlier would no longer be found.
    EXPECT_EQ(sim.Settings().ReadSavedSetting("RGVectorworksSync", "pending_apply_ack"), "{\"a\":1}");

    adapter.ClearSetting("pending_apply_ack");
    EXPECT_EQ(adapter.ReadSetting("pending_apply_ack"), std::string{});
}

// ------------------------------------------------------------- drawing values

VWSdk::DataBlock StoredBlock(VWSim::SimVectorworks& sim) {
    // Loads the block straight from the drawing header, bypassing the adapter, so tests can see
    // the stored layout and tell an empty stored value from an absent one.
    VWSdk::DataBlock block;
    sim.Document().LoadDataBlock(sim.Document().GetDrawingHeader(), RGSync::kDocumentValuesTag, block);
    return block;
}

// The indexes are a storage format: moving a name to another index makes existing drawings read
// the wrong value. Matching is case-sensitive, so "Config_Blob" lands at 100 rather than at 1.
TEST_F(AdapterTest, DrawingValuesSitOnNodeOneAtTheIndexOfTheirName) {
    struct Case {
        std::string name;
        int32_t index;
    };
    const std::vector<Case> cases{
        {"config_blob", 1},      {"document_guid", 2},   {"last_document_identity", 3},
        {"portable_version", 4}, {"anything_else", 100}, {"Config_Blob", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adapter.WriteDocumentValue(c.name, "value of " + c.name);
        // Both checks are needed. A wrong index used alike for writing and reading would still
        // round-trip through the adapter, and only the raw block would show it.
        EXPECT_EQ(StoredBlock(sim).GetText(RGSync::kDocumentValuesNode, c.index), "value of " + c.name);
        EXPECT_EQ(adapter.ReadDocumentValue(c.name), "value of " + c.name);
    }
    // The literal pins the tag itself, because StoredBlock uses the constant and would follow any
    // change to it.
    EXPECT_EQ(RGSync::kDocumentValuesTag, 0x52426B73u);
    // Every unknown name shares index 100: the last write wins for all of them.
    EXPECT_EQ(adapter.ReadDocumentValue("anything_else"), "value of Config_Blob");
}

TEST_F(AdapterTest, EmptyOrUnnamedDrawingValuesAreMissing) {
    EXPECT_EQ(adapter.ReadDocumentValue("document_guid"), std::nullopt);  // no block yet

    // An empty string is really stored, at node 1, index 2, but the adapter reports it as missing.
    // The literal numbers also pin the node independently of its constant.
    adapter.WriteDocumentValue("document_guid", "");
    EXPECT_EQ(adapter.ReadDocumentValue("document_guid"), std::nullopt);
    EXPECT_EQ(StoredBlock(sim).GetText(1, 2), std::string{});

    adapter.WriteDocumentValue("", "ignored");
    EXPECT_EQ(adapter.ReadDocumentValue(""), std::nullopt);
    // The one value is the empty document_guid. The unnamed write added nothing, so an empty name
    // does not fall through to index 100 as unknown names do.
    EXPECT_EQ(StoredBlock(sim).Values().size(), 1u);
}

TEST_F(AdapterTest, ClearingRemovesEveryDrawingValue) {
    adapter.WriteDocumentValue("config_blob", "RGCFG1:abc");
    adapter.WriteDocumentValue("document_guid", "guid");
    adapter.ClearDocumentValues();
    EXPECT_EQ(adapter.ReadDocumentValue("config_blob"), std::nullopt);
    EXPECT_EQ(adapter.ReadDocumentValue("document_guid"), std::nullopt);
    // The raw block has to be checked too: overwriting the values with empty strings would also
    // make both reads above return nullopt.
    EXPECT_TRUE(StoredBlock(sim).Empty());
}

// A refused read is not an absent value, nor a refused write a stored one:
// the host's error reaches the caller, and the drawing keeps what it had.
TEST_F(AdapterTest, HostFailuresOnDrawingValuesReachTheCaller) {
    adapter.WriteDocumentValue("config_blob", "kept");
    sim.Faults().data_block_access_throws = true;
    EXPECT_THROW(adapter.ReadDocumentValue("config_blob"), VWSdk::HostError);
    EXPECT_THROW(adapter.WriteDocumentValue("config_blob", "new"), VWSdk::HostError);
    EXPECT_THROW(adapter.ClearDocumentValues(), VWSdk::HostError);
    // Reading "kept" once access works again proves that neither the refused write nor the refused
    // clear changed the drawing.
    sim.Faults().data_block_access_throws = false;
    EXPECT_EQ(adapter.ReadDocumentValue("config_blob"), "kept");

    // A drawing without a header: nothing to read or write.
    sim.CloseDocument(sim.ActiveDocument());
    // Having no drawing counts as having no value, so these calls are quiet, unlike the refused
    // access above, which throws.
    EXPECT_EQ(adapter.ReadDocumentValue("config_blob"), std::nullopt);
    EXPECT_NO_THROW(adapter.WriteDocumentValue("config_blob", "x"));
    EXPECT_NO_THROW(adapter.ClearDocumentValues());
}

// ------------------------------------------------------------- text prompt

TEST_F(AdapterTest, PromptReturnsTheTypedTextOnlyWhenOkIsHit) {
    struct Case {
        const char* name;
        std::optional<DialogAnswer> answer;
        std::string expected;
    };
    // An emptied field confirmed with OK is a real answer and returns "", not the default. The
    // default comes back only when it was left untouched or the dialog ended without OK.
    const std::vector<Case> cases{
        {"ok with text", DialogAnswer::OkWithText("RGCFG1:abc"), "RGCFG1:abc"},
        {"ok with the field emptied", DialogAnswer::OkWithText(""), ""},
        {"ok untouched", DialogAnswer::Ok(), "the default"},
        {"cancel after typing",
         [] {
             // The cancelled answer carries typed text on purpose, so an adapter that returned the
             // field without checking the button would give "typed" and fail.
             auto answer = DialogAnswer::Cancel();
             answer.edit_text = "typed";
             return answer;
         }(),
         "the default"},
        {"closed without an answer", std::nullopt, "the default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) sim.ScriptDialogAnswer(*c.answer);
        EXPECT_EQ(adapter.PromptForText("Rigbinder API Key", "the default"), c.expected);
    }

    // Each case must open exactly one dialog. This is an ASSERT because front() on an empty list
    // would be undefined behaviour.
    ASSERT_EQ(sim.Dialogs().size(), cases.size());
    const VWSim::DialogRecord& dialog = sim.Dialogs().front();
    EXPECT_EQ(dialog.title, "Rigbinder API Key");
    EXPECT_EQ(dialog.default_button, "OK");
    EXPECT_EQ(dialog.cancel_button, "Cancel");
    ASSERT_EQ(dialog.items.size(), 2u);
    // Items are identified by number, not by their position in the list: the edit field is item 5
    // and is placed below item 4, the label.
    EXPECT_EQ(dialog.items[0].item, 4);
    EXPECT_EQ(dialog.items[0].kind, DialogItemRecord::Kind::StaticText);
    EXPECT_EQ(dialog.items[0].text, "Rigbinder API Key");
    EXPECT_EQ(dialog.items[0].width_chars, 45);
    EXPECT_TRUE(dialog.items[0].first);
    EXPECT_EQ(dialog.items[1].item, 5);
    EXPECT_EQ(dialog.items[1].kind, DialogItemRecord::Kind::EditText);
    EXPECT_EQ(dialog.items[1].text, "the default");
    EXPECT_EQ(dialog.items[1].width_chars, 45);
    EXPECT_EQ(dialog.items[1].height_lines, 1);
    EXPECT_EQ(dialog.items[1].below, 4);
}

TEST_F(AdapterTest, PromptThatCannotBeCreatedReturnsTheDefault) {
    sim.Faults().dialog_creation_fails = true;
    // The answer is scripted although no dialog can open, so its text would surface if the adapter
    // carried on after the failed creation.
    sim.ScriptDialogAnswer(DialogAnswer::OkWithText("never seen"));
    EXPECT_EQ(adapter.PromptForText("Label", "default"), "default");
    EXPECT_TRUE(sim.Dialogs().empty());
}

// ------------------------------------------------------------- status messages

enum class Op { ShowTransient, ShowPersistent, Expire, ClearPersistent };

// One call made at a given time, with the state expected right after it. The offset counts from
// the start of the case, not from the previous step.
struct TimerStep {
    std::chrono::milliseconds at;  // since the start of the case
    Op op;
    std::string bar;  // message bar afterwards
    bool active;      // timer afterwards
};

// Steps run in order on the shared adapter, so a case has to end with its message gone or it would
// leak into the next one.
struct TimerCase {
    const char* name;
    std::vector<TimerStep> steps;
};

TEST_F(AdapterTest, MessagesExpireAfterTheirLifetimeOrWhenAPersistentOneIsCleared) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // A deadline is the time of showing plus 300 s for persistent or 5 s for transient, and
    // reaching it exactly counts as expired. Example: a transient message shown at 10 s replaces
    // the persistent one and is due at 15 s, so it survives the tick at 14 s and ends at 15 s. In
    // the next case "T" is past its deadline at 6 s, but no tick ran, so it is still there to be
    // replaced.
    const std::vector<TimerCase> cases{
        {"persistent expires at 300 s",
         {{milliseconds{0}, Op::ShowPersistent, "P", true},
          {seconds{299}, Op::Expire, "P", true},
          {milliseconds{299'999}, Op::Expire, "P", true},
          {seconds{300}, Op::Expire, "", false}}},
        {"persistent cleared at once",
         {{milliseconds{0}, Op::ShowPersistent, "P", true}, {seconds{1}, Op::ClearPersistent, "", false}}},
        {"transient expires at 5 s and ignores the clear",
         {{milliseconds{0}, Op::ShowTransient, "T", true},
          {seconds{1}, Op::ClearPersistent, "T", true},
          {milliseconds{4'999}, Op::Expire, "T", true},
          {seconds{5}, Op::Expire, "", false}}},
        {"transient replaces persistent and restarts the timer",
         {{milliseconds{0}, Op::ShowPersistent, "P", true},
          {seconds{10}, Op::ShowTransient, "T", true},
          {seconds{11}, Op::ClearPersistent, "T", true},
          {seconds{14}, Op::Expire, "T", true},
          {seconds{15}, Op::Expire, "", false}}},
        {"persistent replaces transient",
         {{milliseconds{0}, Op::ShowTransient, "T", true},
          {seconds{6}, Op::ShowPersistent, "P", true},
          {seconds{7}, Op::Expire, "P", true},
          {seconds{8}, Op::ClearPersistent, "", false}}},
        {"late tick long after the deadline",
         {{milliseconds{0}, Op::ShowTransient, "T", true}, {seconds{3600}, Op::Expire, "", false}}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is not reset between cases; each one starts where the previous one stopped.
        const auto start = now;
        for (const auto& step : c.steps) {
            now = start + step.at;
            switch (step.op) {
                case Op::ShowTransient:
                    adapter.ShowStatusMessage("T", kTransientMessage);
                    break;
                case Op::ShowPersistent:
                    adapter.ShowStatusMessage("P", kPersistentMessage);
                    break;
                case Op::Expire:
                    adapter.ExpireStatusMessage();
                    break;
                case Op::ClearPersistent:
                    adapter.ClearPersistentStatusMessage();
                    break;
            }
            EXPECT_EQ(sim.MessageBar(), step.bar) << "at " << step.at.count() << " ms";
            EXPECT_EQ(adapter.MessageTimer().MessageActive(), step.active)
                << "at " << step.at.count() << " ms";
        }
        // An ended message leaves kind and deadline at zero, whether it expired or was cleared.
        EXPECT_EQ(adapter.MessageTimer().MessageKind(), 0);
        EXPECT_EQ(adapter.MessageTimer().MessageDeadline().count(), 0);
    }
}

TEST_F(AdapterTest, IdleTicksTouchTheMessageAreaOnlyWhenAMessageEnds) {
    // With no message active, both calls must leave the bar alone, since text put there by
    // something else would otherwise be wiped on idle.
    adapter.ExpireStatusMessage();
    adapter.ClearPersistentStatusMessage();
    EXPECT_TRUE(sim.MessageBarHistory().empty());

    adapter.ShowStatusMessage("Rigbinder Sync: Connected.", kPersistentMessage);
    EXPECT_EQ(adapter.MessageTimer().MessageKind(), kPersistentMessage);
    EXPECT_EQ(adapter.MessageTimer().MessageDeadline(), now + std::chrono::seconds{300});
    Advance(std::chrono::seconds{300});
    adapter.ExpireStatusMessage();
    // The message ended in the call before, so this tick and the clear below must not write again.
    // The history therefore holds one text and one empty string.
    adapter.ExpireStatusMessage();
    adapter.ClearPersistentStatusMessage();
    EXPECT_EQ(sim.MessageBarHistory(), (std::vector<std::string>{"Rigbinder Sync: Connected.", ""}));
}

TEST_F(AdapterTest, EveryShownMessageIsLoggedAsIs) {
    adapter.ShowStatusMessage("first", kTransientMessage);
    adapter.ShowStatusMessage("two\r\nlines", 7);  // an unknown kind is transient
    // The clock has not moved since the first message, so the deadline of 5 s from now shows that
    // kind 7 received the transient lifetime.
    EXPECT_EQ(adapter.MessageTimer().MessageDeadline(), now + std::chrono::seconds{5});
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"2026-12-13 04:05:06  first", "2026-12-13 04:05:06  two\r\nlines"}));
}

TEST_F(AdapterTest, WithoutAHostAMessageIsStillLoggedAndTimed) {
    VWSdk::ScopedCurrentHost none{nullptr};
    EXPECT_NO_THROW(adapter.ShowStatusMessage("offline", kTransientMessage));
    EXPECT_EQ(log.Entries().size(), 1u);
    // Five seconds is exactly the transient lifetime, so the next tick really ends the message and
    // has to do so without a message bar to clear.
    Advance(std::chrono::seconds{5});
    EXPECT_NO_THROW(adapter.ExpireStatusMessage());
    EXPECT_FALSE(adapter.MessageTimer().MessageActive());
}

// ------------------------------------------------------------- sync log viewer

TEST_F(AdapterTest, SyncLogDialogShowsTheLatestEightyEntries) {
    adapter.ShowSyncLog();
    // One entry more than the log keeps: message 1 drops out and the text begins with message 2.
    for (int i = 1; i <= 81; ++i) log.Append("message " + std::to_string(i));
    adapter.ShowSyncLog();

    ASSERT_EQ(sim.Dialogs().size(), 2u);
    for (const auto& dialog : sim.Dialogs()) {
        EXPECT_EQ(dialog.title, "Rigbinder Sync Log");
        EXPECT_EQ(dialog.default_button, "Close");
        EXPECT_EQ(dialog.cancel_button, "");
        ASSERT_EQ(dialog.items.size(), 2u);
        EXPECT_EQ(dialog.items[0].item, 4);
        EXPECT_EQ(dialog.items[0].text, "Recent Rigbinder sync messages for this Vectorworks session.");
        EXPECT_EQ(dialog.items[0].width_chars, 90);
        EXPECT_TRUE(dialog.items[0].first);
        EXPECT_EQ(dialog.items[1].item, 5);
        EXPECT_EQ(dialog.items[1].kind, DialogItemRecord::Kind::EditText);
        EXPECT_EQ(dialog.items[1].width_chars, 110);
        EXPECT_EQ(dialog.items[1].height_lines, 18);
        EXPECT_EQ(dialog.items[1].below, 4);
    }
    EXPECT_EQ(sim.Dialogs()[0].items[1].text, "No Rigbinder sync log entries for this Vectorworks session.");
    const std::string& text = sim.Dialogs()[1].items[1].text;
    // Format() runs after the dialog has closed, so an entry appended by viewing the log would
    // make the two texts differ.
    EXPECT_EQ(text, log.Format());
    EXPECT_TRUE(
        text.starts_with("Rigbinder Sync Log - latest 80 entries\r\n\r\n2026-12-13 04:05:06  message 2\r\n"));
    // The line ending is part of the search because "message 1" alone would also match "message
    // 10" to "message 19".
    EXPECT_EQ(text.find("message 1\r\n"), std::string::npos);

    // Viewing neither logs nor shows a message.
    EXPECT_EQ(log.Entries().size(), 80u);
    EXPECT_TRUE(sim.MessageBarHistory().empty());
    EXPECT_FALSE(adapter.MessageTimer().MessageActive());
}

TEST_F(AdapterTest, SyncLogFallsBackToTheMessageAreaAsATransientMessage) {
    // A persistent message is up first, so the fallback has to change the kind and deadline as
    // well as the text.
    adapter.ShowStatusMessage("Rigbinder Sync: Stopped.", kPersistentMessage);
    sim.Faults().dialog_creation_fails = true;
    Advance(std::chrono::seconds{1});
    adapter.ShowSyncLog();

    EXPECT_TRUE(sim.Dialogs().empty());
    EXPECT_EQ(sim.MessageBar(), log.Format());
    EXPECT_EQ(log.Entries().size(), 1u);  // the log text is not logged again
    EXPECT_EQ(adapter.MessageTimer().MessageKind(), kTransientMessage);
    EXPECT_EQ(adapter.MessageTimer().MessageDeadline(), now + std::chrono::seconds{5});

    // Clearing persistent messages has no effect now, which confirms that the fallback text took
    // over as a transient one and ends only by its own deadline.
    adapter.ClearPersistentStatusMessage();
    EXPECT_EQ(sim.MessageBar(), log.Format());
    Advance(std::chrono::seconds{5});
    adapter.ExpireStatusMessage();
    EXPECT_EQ(sim.MessageBar(), "");
}

// ------------------------------------------------------------- the process's adapter

TEST(ProcessAdapter, IsCreatedOnceAndLogsToTheProcessLog) {
    RGSync::VW2026HostAdapter& first = RGSync::GetVW2026HostAdapter();
    EXPECT_EQ(&first, &RGSync::GetVW2026HostAdapter());

    // The simulator is declared before the scope that points at it. Destruction runs in reverse,
    // so the scope ends while the simulator still exists.
    VWSim::SimVectorworks sim;
    VWSdk::ScopedCurrentHost current{&sim};
    // The process log outlives this test, so it is emptied before, to make the count of one
    // meaningful, and again afterwards, to leave nothing for other tests.
    RGSync::ProcessSyncLog().Clear();
    first.ShowStatusMessage("to the process log", kTransientMessage);
    ASSERT_EQ(RGSync::ProcessSyncLog().Entries().size(), 1u);
    // Only the end is compared, which leaves out the timestamp in front of the two spaces.
    EXPECT_TRUE(RGSync::ProcessSyncLog().Entries()[0].ends_with("  to the process log"));
    RGSync::ProcessSyncLog().Clear();
}

}  // namespace
}  // namespace RGSyncTest
