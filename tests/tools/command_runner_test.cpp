/*
 * Checks the command side of the reference service, from splitting a line into words and parsing
 * them into a Command to running it against a show. The fixture wires a show, a log and a runner
 * together, and the tests judge a run by the lines the log wrote into a string stream. Lines enter
 * through AddLine or through an InputWatcher reading a pipe, and Run works them off in order.
 * Where a wait has to be met from outside, Run gets its own thread while the test plays the
 * plug-in.
 */
#include "reference_service/command_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reference_service/commands.h"
#include "reference_service/input_watcher.h"

namespace RGSync::Reference {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A line feed ends a line instead of separating two, so "a\nb\n" gives two entries and no empty
// third. Empty text gives an empty list, and a last line without line feed is still returned.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Quotes may open in the middle of a word: Position="FOH \"A\"" becomes one word, the outer quotes
// gone and the escaped ones kept.
TEST(SplitCommandWords, SplitsAtBlanksAndKeepsQuotedTextTogether) {
    // Leading, trailing and doubled blanks yield no empty words, and a tab separates like a space.
    EXPECT_THAT(*SplitCommandWords("  update  #3\tchannel=7 "), ElementsAre("update", "#3", "channel=7"));
    EXPECT_THAT(*SplitCommandWords(R"(update 1 "Unit Number=3" Position="FOH \"A\"" Gobo=)"),
                ElementsAre("update", "1", "Unit Number=3", "Position=FOH \"A\"", "Gobo="));
    // A quoted empty string is a word of its own, unlike a run of blanks. Without that, x=1 would
    // move into the place of the symbol name.
    EXPECT_THAT(*SplitCommandWords(R"(create "" x=1)"), ElementsAre("create", "", "x=1"));
    EXPECT_THAT(*SplitCommandWords(""), ElementsAre());
    // An unclosed quote gives no result at all, which differs from the empty list that an empty
    // line gives.
    EXPECT_EQ(SplitCommandWords(R"(update 1 "Channel=7)"), std::nullopt);
}

// The parser takes words that are already split. It reports a refusal through an empty optional
// and puts the reason into error.
TEST(ParseCommand, ReadsEveryCommandAndRefusesWhatIsNotOne) {
    std::string error;
    const std::optional<Command> move = ParseCommand({"move", "UUID-A", "x=100", "rotation=-90"}, error);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->kind, CommandKind::Move);
    EXPECT_EQ(move->fixture, "UUID-A");
    ASSERT_EQ(move->assignments.size(), 2U);
    EXPECT_EQ(move->assignments[1].name, "rotation");
    EXPECT_EQ(move->assignments[1].value, "-90");

    // A lone - stands for no symbol and arrives as an empty name, so it cannot be told apart from
    // an empty name later.
    const std::optional<Command> create = ParseCommand({"create", "-", "channel=1"}, error);
    ASSERT_TRUE(create);
    EXPECT_EQ(create->symbol_name, "");
    EXPECT_EQ(ParseCommand({"create", "Profile 26"}, error)->symbol_name, "Profile 26");

    // after-sync yields the same kind as wait-sync. The plus sign sets relative and is not part of
    // the count, so +2 becomes relative with a count of 2.
    const std::optional<Command> relative = ParseCommand({"after-sync", "+2", "timeout=30"}, error);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->kind, CommandKind::WaitSync);
    EXPECT_TRUE(relative->relative);
    EXPECT_EQ(relative->sync_count, 2);
    EXPECT_EQ(relative->timeout, std::chrono::seconds(30));
    // A missing timeout= stays empty, which keeps it distinct from timeout=0. The next check takes
    // the largest accepted value, 86400 seconds.
    EXPECT_EQ(ParseCommand({"wait-ack"}, error)->timeout, std::nullopt);
    EXPECT_EQ(ParseCommand({"wait-ack", "timeout=86400"}, error)->timeout, std::chrono::seconds(86400));
    EXPECT_EQ(ParseCommand({"echo", "first", "step"}, error)->text, "first step");

    struct Refused {
        std::vector<std::string> words;
        std::string error;
    };
    // Each row pairs a command with its exact message. The count rows include 1e30 and the largest
    // signed 64-bit number, which could not be added to a count of past syncs without overflow;
    // the limit of 1000000000 stops both.
    for (const Refused& refused : std::vector<Refused>{
             {{"update", "1"}, "update needs a fixture and at least one <field>=<value>"},
             {{"update", "1", "channel"}, "expected <field>=<value>, not \"channel\""},
             {{"update", "1", "=7"}, "expected <field>=<value>, not \"=7\""},
             {{"move", "1", "channel=7"}, "move takes x, y, z and rotation, not channel"},
             {{"delete"}, "delete needs exactly one fixture"},
             {{"create"}, "create needs a symbol name (or -)"},
             {{"wait-sync"}, "wait-sync needs a count: N or +N"},
             {{"wait-sync", "-1"}, "wait-sync needs a count from 0 to 1000000000: N or +N"},
             {{"wait-sync", "1e30"}, "wait-sync needs a count from 0 to 1000000000: N or +N"},
             {{"wait-sync", "+9223372036854775807"}, "wait-sync needs a count from 0 to 1000000000: N or +N"},
             {{"wait-sync", "1", "timeout=soon"}, "timeout= takes whole seconds from 0 to 86400"},
             {{"wait-ack", "timeout=10000000000"}, "timeout= takes whole seconds from 0 to 86400"},
             {{"wait-ack", "timeout=+5"}, "timeout= takes whole seconds from 0 to 86400"},
             {{"wait-ack", "1"}, "wait-ack takes only timeout=<S>"},
             {{"status", "now"}, "status takes no arguments"},
             {{"pull"}, "unknown command pull"},
         }) {
        // Emptied for each row, so that the message of the row before cannot pass for this one.
        error.clear();
        EXPECT_EQ(ParseCommand(refused.words, error), std::nullopt) << refused.words[0];
        EXPECT_EQ(error, refused.error);
    }
}

class CommandRunnerTest : public ::testing::Test {
protected:
    // One complete sync as the plug-in makes it: a full observation in which each fixture has
    // Channel 1, then the commit of the same run.
    void Observe(const std::string& run, std::vector<std::string> uids) {
        ObservationRequest request;
        request.sync_run_id = run;
        request.observation_type = "full";
        for (const std::string& uid : uids) {
            request.objects.push_back({uid, "", "", {{"Channel", "1"}}});
        }
        // Moved after the loop, which still reads the uids.
        request.present_uids = std::move(uids);
        show_.Observe(request);
        show_.Commit(run);
    }

    // The order of declaration matters: the log takes the stream, and the runner takes the show
    // and the log. Members are built from top to bottom and destroyed in reverse, so the runner
    // goes first.
    std::ostringstream account_;
    EventLog log_{account_};
    ReferenceShow show_;
    CommandRunner runner_{show_, "show-1", log_};
};

// The comment and the blank line leave no trace in the account, the unknown fixture 99 gives an
// error without ending the run, and quit keeps the last echo from running.
TEST_F(CommandRunnerTest, AWaitHoldsTheFollowingCommandsUntilTheShowGetsThere) {
    for (const char* line : {"# the first sync brings the fixtures", "", "wait-sync 1", "update 1 channel=9",
                             "update 99 channel=1", "wait-ack", "status", "quit", "echo never"}) {
        runner_.AddLine(line, "script");
    }
    // Run blocks in wait-sync and again in wait-ack, so this thread has to bring the sync and the
    // acknowledgement.
    std::thread run([this] { runner_.Run(); });
    Observe("run-1", {"UUID-A"});
    // The update is queued only after the sync; acknowledge it once it is.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (show_.Instructions().empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
    }
    show_.Pull(8);
    // The acknowledgement lists no fields, so the show keeps Channel=1 for the fixture although
    // the instruction asked for 9. The FIXTURE and INSTRUCTION lines below show both values.
    show_.Acknowledge({{"t:1", "ins-1", "UUID-A", "", "applied", "", {}}});
    run.join();

    EXPECT_THAT(
        Lines(account_.str()),
        ElementsAre("WAITING wait-sync 1", "DONE wait-sync 1", "QUEUED ins-1 update_fields #1 {Channel=9}",
                    "ERROR script: no fixture 99", "WAITING wait-ack", "DONE wait-ack",
                    "STATUS show=show-1 fixtures=1 instructions=1 queued=0 pulled=0 acknowledged=1 syncs=1",
                    "FIXTURE #1 uid=UUID-A identity=rb-ref-0001 {Channel=1}",
                    "INSTRUCTION ins-1 update_fields #1 {Channel=9} state=acknowledged status=applied"));
}

// One sync is complete before the first command, so the relative +1 is resolved to the absolute
// count 2, as the WAITING line shows. A timeout of 0 ends each wait at once.
TEST_F(CommandRunnerTest, ATimedOutWaitLetsTheNextCommandsRunAndTheEndOfInputEndsTheRun) {
    Observe("run-1", {"UUID-A"});
    runner_.AddLine("delete 1", "stdin");
    runner_.AddLine("wait-ack timeout=0", "stdin");
    runner_.AddLine("wait-sync +1 timeout=0", "stdin");
    runner_.AddLine("echo after", "stdin");
    // With all the lines and the end of input in place beforehand, Run can be called on this
    // thread and returns after the last echo.
    runner_.EndOfInput();
    runner_.Run();
    EXPECT_THAT(Lines(account_.str()),
                ElementsAre("QUEUED ins-1 delete_object #1", "WAITING wait-ack", "TIMEOUT wait-ack",
                            "WAITING wait-sync 2", "TIMEOUT wait-sync 2", "ECHO after"));
}

TEST_F(CommandRunnerTest, TheInputWatcherFeedsLinesAndTurnsTheStopSignalIntoStop) {
    int input[2];
    int stop[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(stop), 0);
    {
        // The watcher lives in an inner scope, so it is gone before the descriptors it was given
        // are closed.
        InputWatcher watcher(runner_, input[0], stop[0]);
        const std::string text = "echo one\necho two\nwait-sync 5\necho held";
        ASSERT_EQ(write(input[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        std::thread run([this] { runner_.Run(); });
        // Stop once the wait holds the run (the last line is not even complete).
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Three log lines mean two echoes and the WAITING line, so the run has reached the wait
        // when the stop byte is written.
        while (log_.LineCount() < 3 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        }
        // One byte on the stop pipe ends the run in the middle of its wait. Neither a TIMEOUT line
        // nor the held echo follows.
        ASSERT_EQ(write(stop[1], "s", 1), 1);
        run.join();
    }
    for (const int end : {input[0], input[1], stop[0], stop[1]}) {
        close(end);
    }
    EXPECT_THAT(Lines(account_.str()), ElementsAre("ECHO one", "ECHO two", "WAITING wait-sync 5"));
}

TEST_F(CommandRunnerTest, TheEndOfTheInputRunsALastLineWithoutLineFeed) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    {
        // The -1 takes the place of a stop descriptor; here the run ends through the end of the
        // input alone.
        InputWatcher watcher(runner_, input[0], -1);
        const std::string text = "echo one\necho last";
        ASSERT_EQ(write(input[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // Closing the write end is what the reader sees as end of input. It completes "echo last",
        // which has no line feed, and lets Run return.
        close(input[1]);
        runner_.Run();
    }
    close(input[0]);
    EXPECT_THAT(Lines(account_.str()), ElementsAre("ECHO one", "ECHO last"));
}

}  // namespace
}  // namespace RGSync::Reference
