// The files of the simulated Vectorworks: drawings and saved settings are
// replaced whole, a failed write leaves the previous file, and a settings
// file that is there but cannot be read is never taken for a missing one.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/sim_vectorworks.h"
#include "sim_test_support.h"

namespace VWSim {
namespace {

using VWSdk::HostError;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// While it lives, files of this process cannot grow beyond `bytes`: a write
// past the limit fails as on a full disk (EFBIG instead of SIGXFSZ).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

TEST(SimFiles, AFailedDrawingSaveLeavesThePreviousFile) {
    testing::TempDir dir;
    const std::string path = dir.File("rig.json");
    SimVectorworks sim;
    sim.AddLightingDevice(testing::SpotSpec("U-1"));
    sim.SaveDocumentAs(path);
    const std::string saved = ReadFile(path);
    for (int i = 2; i < 40; ++i) sim.AddLightingDevice(testing::SpotSpec("U-" + std::to_string(i)));

    {
        const FileSizeLimit full_disk(saved.size());
        EXPECT_THROW(sim.SaveDocument(), HostError);
    }
    EXPECT_EQ(ReadFile(path), saved);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // A folder that does not exist: nothing is written, the location stays.
    EXPECT_THROW(sim.SaveDocumentAs(dir.File("missing/rig.json")), HostError);
    EXPECT_EQ(sim.DocumentPath(), path);
    sim.SaveDocument();
    SimVectorworks reopened;
    reopened.OpenDrawing(path);
    EXPECT_EQ(reopened.LightingDevices().size(), 39u);
}

TEST(SimFiles, AFailedSettingsWriteLeavesThePreviousFile) {
    testing::TempDir dir;
    const std::string path = dir.File("settings.json");
    SimVectorworks sim;
    sim.UseSettingsFile(path);
    sim.Settings().WriteSavedSetting("RGVectorworksSync", "cursor", "c-1");
    const std::string saved = ReadFile(path);

    {
        const FileSizeLimit full_disk(saved.size());
        EXPECT_THROW(
            sim.Settings().WriteSavedSetting("RGVectorworksSync", "fixture_states", std::string(4000, 'x')),
            HostError);
    }
    EXPECT_EQ(ReadFile(path), saved);
    SimVectorworks next_run;
    next_run.UseSettingsFile(path);
    EXPECT_EQ(next_run.Settings().ReadSavedSetting("RGVectorworksSync", "cursor"), "c-1");
}

TEST(SimFiles, ASettingsFileThatCannotBeReadIsRefusedAndKept) {
    testing::TempDir dir;
    const std::string loop = dir.File("loop.json");
    std::filesystem::create_symlink(loop, loop);  // every open fails (too many links)
    const std::string folder = dir.File("folder.json");
    std::filesystem::create_directory(folder);
    const std::string garbage = dir.File("garbage.json");
    WriteFile(garbage, "{\"settings\": ");
    const std::string locked = dir.File("locked.json");
    WriteFile(locked, R"({"settings": {"RGVectorworksSync": {"cursor": "c-9"}}})");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    std::vector<std::string> unreadable = {loop, folder, garbage};
    // Permissions do not stop the superuser from reading.
    if (geteuid() != 0) unreadable.push_back(locked);

    for (const std::string& path : unreadable) {
        SCOPED_TRACE(path);
        const bool is_link = std::filesystem::is_symlink(path);
        const std::string before = is_link || std::filesystem::is_directory(path) ? "" : ReadFile(path);
        SimVectorworks sim;
        EXPECT_THROW(sim.UseSettingsFile(path), HostError);
        // The settings stay in memory only: the file is not replaced.
        sim.Settings().WriteSavedSetting("RGVectorworksSync", "cursor", "c-1");
        EXPECT_EQ(std::filesystem::is_symlink(path), is_link);
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(path), before);
        }
    }

    // A file that does not exist yet is no error: the first change creates it.
    const std::string fresh = dir.File("fresh.json");
    SimVectorworks sim;
    sim.UseSettingsFile(fresh);
    EXPECT_TRUE(sim.SavedSettings().empty());
    sim.Settings().WriteSavedSetting("RGVectorworksSync", "cursor", "c-2");
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

}  // namespace
}  // namespace VWSim
