// The program rigbinder-reference-service: its command line, and starting in
// the discovery range beside another one (this suite runs in a private
// network, where the range is its own).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "reference_service/program_options.h"
#include "reference_service/reference_service.h"
#include "support/child_process.h"

namespace RGSync::Reference {
namespace {

// An upper bound for each wait on a child process. A program that answers sooner is not held up by
// it.
constexpr std::chrono::seconds kPatience{60};

// Covers both ways to give a value, as a separate argument (--port 51003) and after an equals sign
// (--api-key=k1).
TEST(ReferenceCommandLine, TakesTheDocumentedOptions) {
    ProgramOptions options;
    std::string error;
    ASSERT_TRUE(ParseProgramOptions(
        {"--port", "51003", "--show-id", "tour", "--api-key-file", "key.txt", "--field-mapping", "map.json",
         "--script", "demo.txt", "--no-stdin", "--state-out", "show.json"},
        options, error))
        << error;
    EXPECT_EQ(options.port, 51003);
    EXPECT_EQ(options.show_id, "tour");
    EXPECT_EQ(options.api_key_file, "key.txt");
    // Parsing stores the path of the key file and does not put a key in its place, so the key
    // itself is still empty here.
    EXPECT_EQ(options.api_key, std::nullopt);
    EXPECT_EQ(options.field_mapping_file, "map.json");
    EXPECT_EQ(options.script_file, "demo.txt");
    EXPECT_FALSE(options.read_stdin);
    EXPECT_EQ(options.state_out_file, "show.json");
    EXPECT_FALSE(options.help);

    ProgramOptions defaults;
    ASSERT_TRUE(ParseProgramOptions({"--api-key=k1"}, defaults, error)) << error;
    // No --port leaves the port empty rather than filling in a number, so later code can tell a
    // chosen port from a free choice.
    EXPECT_EQ(defaults.port, std::nullopt);
    EXPECT_EQ(defaults.show_id, "demo-show");
    EXPECT_EQ(defaults.api_key, "k1");
    EXPECT_TRUE(defaults.read_stdin);

    ProgramOptions help;
    ASSERT_TRUE(ParseProgramOptions({"--help"}, help, error));
    EXPECT_TRUE(help.help);
    // Looks for pieces of the help text, so the wording around them may change as long as the
    // options, wait-ack and the exit statuses stay described.
    for (const char* documented :
         {"--port", "--show-id", "--api-key", "--api-key-file", "--field-mapping", "--script", "--no-stdin",
          "--state-out", "wait-ack", "exits with status", "2 for wrong"}) {
        EXPECT_NE(ProgramHelp().find(documented), std::string::npos) << documented;
    }
}

// Each row gives arguments and a piece of text that the error must contain, mostly the option at
// fault.
TEST(ReferenceCommandLine, RefusesWhatItDoesNotUnderstand) {
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{"--port", "80"}, "--port"},
        {{"--port", "65536"}, "--port"},
        {{"--port", "51x"}, "--port"},
        {{"--port", "99999999999999999999"}, "--port"},
        {{"--port"}, "--port"},
        {{"--show-id", ""}, "--show-id"},
        {{"--api-key", ""}, "--api-key"},
        {{"--api-key", "k", "--api-key-file", "f"}, "excludes"},
        {{"--colour", "red"}, "--colour"},
        {{"stray"}, "stray"},
    };
    for (const auto& c : cases) {
        // Adds the first argument to a failure message, since the rows share the same checks.
        SCOPED_TRACE(c.arguments.at(0));
        ProgramOptions options;
        std::string error;
        EXPECT_FALSE(ParseProgramOptions(c.arguments, options, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }

    // The program says so on standard error and ends with status 2.
    ChildProcess program({RGSYNC_REFERENCE_SERVICE_PROGRAM, "--port", "80"});
    // Status 2 marks a wrong command line. A port that is already taken ends with status 1 in the
    // test below.
    EXPECT_EQ(program.Wait(kPatience), 2);
    EXPECT_NE(program.Output().find("--port: Value 80 not in range 1024 to 65535"), std::string::npos)
        << program.Output();
}

// The first service must report READY before the second starts, or either of them could get port
// 51000.
TEST(ReferenceProgram, ASecondServiceTakesTheNextPortOfTheRangeAtOnce) {
    ChildProcess first({RGSYNC_REFERENCE_SERVICE_PROGRAM, "--no-stdin"});
    ASSERT_TRUE(first.WaitForOutput("READY port=51000", kPatience)) << first.Output();
    ChildProcess second({RGSYNC_REFERENCE_SERVICE_PROGRAM, "--no-stdin"});
    ASSERT_TRUE(second.WaitForOutput("READY port=51001", kPatience)) << second.Output();

    // Its port taken, a given --port fails at once.
    ChildProcess third({RGSYNC_REFERENCE_SERVICE_PROGRAM, "--no-stdin", "--port", "51000"});
    EXPECT_EQ(third.Wait(kPatience), 1);
    EXPECT_NE(third.Output().find("51000"), std::string::npos) << third.Output();

    // SIGTERM is an orderly end: both programs exit with 0, and the first has written its SUMMARY
    // line by then.
    first.Signal(SIGTERM);
    second.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(kPatience), 0) << first.Output();
    EXPECT_EQ(second.Wait(kPatience), 0) << second.Output();
    EXPECT_NE(first.Output().find("SUMMARY "), std::string::npos);
}

TEST(ReferenceProgram, AFullRangeFailsAtOnceAndNamesThePortOption) {
    // Every port of the range held by a socket that does not share it.
    std::vector<int> held;
    // Holds 51511 - 51000 + 1 = 512 ports at once, so the process must be allowed more than that
    // many open descriptors. Binding alone takes a port; listen is not needed.
    for (int port = 51000; port <= 51511; ++port) {
        const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(handle, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << port;
        held.push_back(handle);
    }
    std::ostringstream out;
    EventLog log(out);
    ReferenceServiceSettings settings;
    settings.api_key = "key";
    ReferenceService service(settings, log);
    try {
        service.Start(ReferenceService::kAnyPortInDiscoveryRange);
        // Reached only if Start returns, which means that it found a port in spite of the held
        // sockets.
        ADD_FAILURE() << "it listens on " << service.port();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "every port from 51000 to 51511 is taken; give a free port with --port");
    }
    // Released after Start has failed, because the range must stay full while it searches.
    for (const int handle : held) close(handle);
}

}  // namespace
}  // namespace RGSync::Reference
