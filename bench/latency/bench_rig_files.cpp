// Writes the benchmark rig (bench/rig/lighting_rig.h) as files that the
// headless host and the reference service read, for scripts/bench-latency.sh:
//
//   rgsync-bench-rig DEVICES DRAWING.json MAPPING.json
//
// DRAWING.json is a drawing file of DEVICES Lighting Devices with generated
// geometry; MAPPING.json the reference service's field mapping of the rig's
// 20 mapped fields (canonical key -> Vectorworks field name).
#include <charconv>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "rig/lighting_rig.h"

namespace {

constexpr int kMaxDevices = 1'000'000;

int Usage() {
    std::cerr << "usage: rgsync-bench-rig DEVICES DRAWING.json MAPPING.json\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string count_text = argv[1];
    int devices = 0;
    const auto [end, error] =
        std::from_chars(count_text.data(), count_text.data() + count_text.size(), devices);
    if (error != std::errc{} || end != count_text.data() + count_text.size() || devices < 1 ||
        devices > kMaxDevices) {
        std::cerr << "DEVICES must be a whole number from 1 to " << kMaxDevices << ".\n";
        return Usage();
    }
    try {
        auto sim = RGSyncBench::BuildLightingRig(devices, false);
        for (const auto& device : sim->LightingDevices()) sim->Objects().ResetObject(device);
        sim->SaveDocumentAs(argv[2]);

        const RGSync::StringMap mapping = RGSyncBench::RigFieldMapping();
        const std::map<std::string, std::string> ordered(mapping.begin(), mapping.end());
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out << nlohmann::json(ordered).dump(2) << '\n';
        if (!out.flush()) {
            std::cerr << "Cannot write " << argv[3] << ".\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
