#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "sim/sim_vectorworks.h"

namespace VWSim::testing {

// A file path in a fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("rgsync-sim-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The example rig of the source tree (whatever folder the test runs in).
inline std::string ExampleDrawingPath() { return std::string(RGSYNC_EXAMPLES_DIR) + "/small-rig.json"; }

// A Lighting Device with a symbol, two parameters and Lighting Device data.
inline LightingDeviceSpec SpotSpec(const std::string& uuid) {
    LightingDeviceSpec spec;
    spec.uuid = uuid;
    spec.parameters = {{"Symbol Name", "Spot"}, {"Channel", "12"}, {"Purpose", "Key"}};
    spec.device_data = SimFields{{"Channel", "12"}, {"Mode", "Basic"}};
    return spec;
}

inline VWSdk::BoundingCube Box(double half, double height) { return {{-half, -half, 0.0}, {half, half, height}}; }

}  // namespace VWSim::testing
