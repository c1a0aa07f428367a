/*
 * Draws the faults of a workload from its seed and puts them into words for a trace. ConcernStream
 * derives a random stream from the seed and a concern's name, and DrawFaultPlan takes its draws
 * from the "faults" stream, going through the steps in order and calling DrawHostFault where the
 * host changes. The same seed and step count therefore give the same plan, as long as the order
 * and number of draws stay as they are. The describing functions draw nothing.
 */
#include "fault_plan.h"

#include "field_rules.h"

namespace RGSyncSim {
namespace {

// A step in so many changes the host's faults, in so many the transport's.
constexpr uint64_t kHostChangePercent = 5;
// Drawn apart from the host's chance, so one step can change both, either or neither.
constexpr uint64_t kTransportChangePercent = 4;

uint64_t ConcernHash(std::string_view concern) {
    uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char c : concern) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed and flip
        // the upper bits of the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Six of the seven outcomes bring a fault and the seventh, left to the default branch, keeps the
// kind Cleared. Ranges start at 1 where 0 would mean no fault: a delay of 1 to 4 ticks, a refusal
// chance of 1 to 20 in 1000.
HostFaultChange DrawHostFault(SeededRandom& random) {
    HostFaultChange change;
    switch (random.Below(7)) {
        case 0:
            change.kind = HostFault::FieldWritesRefused;
            change.field = kEditedFields[random.Below(kEditedFields.size())];
            break;
        case 1:
            change.kind = HostFault::PurposeWritesIgnored;
            break;
        case 2:
            change.kind = HostFault::DeviceDataCommitRefused;
            break;
        case 3:
            change.kind = HostFault::LateGeometry;
            change.geometry_delay_ticks = static_cast<int32_t>(1 + random.Below(4));
            break;
        case 4:
            change.kind = HostFault::SettingsWritesRefused;
            break;
        case 5:
            change.kind = HostFault::HostCallsRefused;
            change.permille = static_cast<uint32_t>(1 + random.Below(20));
            break;
        default:
            break;
    }
    return change;
}

}  // namespace

SeededRandom ConcernStream(uint64_t seed, std::string_view concern) {
    // The hash sets concerns of one seed apart, and the extra draw keeps the stream from starting
    // on the bare XOR of the two numbers.
    SeededRandom mixer(seed ^ ConcernHash(concern));
    return SeededRandom(mixer.Next());
}

FaultPlan DrawFaultPlan(uint64_t seed, int32_t steps) {
    SeededRandom random = ConcernStream(seed, "faults");
    FaultPlan plan;
    plan.devices_per_slice = static_cast<int32_t>(1 + random.Below(3));
    // The step count only ends the loop, so a plan for 50 steps is the beginning of the plan for
    // 100 steps of the same seed.
    for (int32_t step = 1; step <= steps; ++step) {
        FaultChange change;
        change.step = step;
        if (random.Percent(kHostChangePercent)) change.host = DrawHostFault(random);
        if (random.Percent(kTransportChangePercent)) change.transport_percent = static_cast<uint32_t>(random.Below(40));
        // Both tests ask whether a change was drawn, not what it holds: a transport rate of 0 is
        // kept, since it turns those faults off from that step on.
        if (change.host || change.transport_percent) plan.changes.push_back(std::move(change));
    }
    return plan;
}

std::string DescribeHostFault(const HostFaultChange& change) {
    switch (change.kind) {
        case HostFault::FieldWritesRefused:
            return "host fault: field writes refused (" + change.field + ")";
        case HostFault::PurposeWritesIgnored:
            return "host fault: Purpose writes ignored";
        case HostFault::DeviceDataCommitRefused:
            return "host fault: device data commit refused";
        case HostFault::LateGeometry:
            return "host fault: late geometry (" + std::to_string(change.geometry_delay_ticks) + " ticks)";
        case HostFault::SettingsWritesRefused:
            return "host fault: settings writes refused";
        case HostFault::HostCallsRefused:
            return "host fault: " + std::to_string(change.permille) + " in 1000 host calls refused";
        case HostFault::Cleared:
            break;
    }
    return "host faults cleared";
}

std::vector<std::string> DescribeFaultPlan(const FaultPlan& plan) {
    std::vector<std::string> lines;
    lines.push_back("fault plan: " + std::to_string(plan.devices_per_slice) + " device(s) a slice, transport faults " +
                    std::to_string(plan.transport_percent) + "%");
    for (const FaultChange& change : plan.changes) {
        const std::string at = "  at step " + std::to_string(change.step) + ": ";
        if (change.host) lines.push_back(at + DescribeHostFault(*change.host));
        if (change.transport_percent)
            lines.push_back(at + "transport faults " + std::to_string(*change.transport_percent) + "%");
    }
    return lines;
}

}  // namespace RGSyncSim
