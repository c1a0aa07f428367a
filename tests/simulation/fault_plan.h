#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seeded_random.h"

namespace RGSyncSim {

// A stream of chance of its own for one concern of a seed (the rig, the
// users, the show, the faults...): adding a draw to one concern leaves what
// the others draw as it was.
SeededRandom ConcernStream(uint64_t seed, std::string_view concern);

// What the host does wrong from a step on, until the next change.
enum class HostFault {
    Cleared,
    FieldWritesRefused,
    PurposeWritesIgnored,
    DeviceDataCommitRefused,
    LateGeometry,
    SettingsWritesRefused,
    HostCallsRefused,
};

struct HostFaultChange {
    HostFault kind = HostFault::Cleared;
    std::string field;                 // FieldWritesRefused: the field refused
    int32_t geometry_delay_ticks = 0;  // LateGeometry
    uint32_t permille = 0;             // HostCallsRefused: the chance in 1000
};

struct FaultChange {
    int32_t step = 0;
    std::optional<HostFaultChange> host;
    std::optional<uint32_t> transport_percent;  // the chance in 100 a request meets a fault
};

// Every fault of a seed's workload, drawn before its first step: how many
// devices a slice of the reading holds, the transport's fault rate at the
// start, and the steps at which the host's and the transport's faults change.
struct FaultPlan {
    int32_t devices_per_slice = 1;
    uint32_t transport_percent = 10;
    std::vector<FaultChange> changes;  // by step
};

FaultPlan DrawFaultPlan(uint64_t seed, int32_t steps);
std::string DescribeHostFault(const HostFaultChange& change);
// The plan, one line per change, for --trace.
std::vector<std::string> DescribeFaultPlan(const FaultPlan& plan);

}  // namespace RGSyncSim
