// Where instructions go and how often they are acknowledged.

#include <set>

#include "checkers.h"

namespace RGSyncSim {

// Keeps, per instruction id, the cancel generation and document identity of the run that delivered
// it. BatchStarting compares them with the values current when the batch reaches the drawing. A
// second pull of the same instruction overwrites the entry, so the latest run counts.
void InstructionsReachTheirDrawing::RunFinished(const RGSync::SyncRunResult& result, const std::vector<MetFault>&) {
    for (const RGSync::ApplyInstruction& instruction : result.instructions) {
        pulled_[instruction.instruction_id] = {result.input.cancel_generation, result.input.document_identity};
    }
}

void InstructionsReachTheirDrawing::BatchStarting(const std::vector<RGSync::FixturePayload>& payloads) {
    for (const RGSync::FixturePayload& payload : payloads) {
        const auto pulled = pulled_.find(payload.instruction_id);
        // An id that no finished run has recorded gives nothing to compare with and is passed
        // over.
        if (pulled == pulled_.end()) continue;
        // Any difference counts, not just a higher number: pulled at generation 3 and applied at 4
        // fails. The identity is looked at only when the generation matches, so a payload gives at
        // most one failure.
        if (pulled->second.cancel_generation != cancel_generation_()) {
            sight_.fail("instruction " + payload.instruction_id + " of a stopped run reached the drawing");
        } else if (const std::set<std::string> identities = identities_();
                   !identities.contains(pulled->second.document_identity)) {
            sight_.fail("instruction " + payload.instruction_id + " pulled for " +
                        pulled->second.document_identity + " reached " + *identities.begin());
        }
    }
}

// A run that failed or was cancelled may have met any fault. A successful one is reported for its
// first unexcused fault only.
void FaultsFailTheirRun::RunFinished(const RGSync::SyncRunResult& result, const std::vector<MetFault>& faults) {
    if (!result.success || result.cancelled) return;
    for (const MetFault& met : faults) {
        // A client error on an acknowledgement is excused when the result carries the rejected
        // status, because the run then did not hide it.
        if (met.fault == TransportFault::ClientError && met.endpoint.starts_with("ack") &&
            result.pending_ack_rejected_status != 0)
            continue;
        sight_.fail("a run whose " + met.endpoint + " request met " + FaultName(met.fault) + " ended as a success");
        return;
    }
}

// The set folds repeated ids, so resending one acknowledgement is free. Ids a, a, b after two
// pulls count as 2 and pass; a, b, c after two pulls fail.
void AcknowledgedOncePerPull::AfterStep() {
    for (const auto& instruction : sight_.show.Instructions()) {
        const std::set<std::string> ids(instruction.acknowledgement_ids.begin(),
                                        instruction.acknowledgement_ids.end());
        if (static_cast<int32_t>(ids.size()) > instruction.pull_count) {
            sight_.fail("instruction " + instruction.instruction_id + " acknowledged " +
                        std::to_string(ids.size()) + " times after " + std::to_string(instruction.pull_count) +
                        " pulls");
        }
    }
}

// Both functions go to the first checker, which calls them anew for the payloads of each batch.
// Values taken here would miss a later cancel or a change of document.
std::vector<std::unique_ptr<Checker>> LoopCheckers(CheckSight& sight, std::function<uint64_t()> cancel_generation,
                                                   std::function<std::set<std::string>()> identities) {
    std::vector<std::unique_ptr<Checker>> checkers;
    checkers.push_back(std::make_unique<InstructionsReachTheirDrawing>(sight, std::move(cancel_generation),
                                                                       std::move(identities)));
    checkers.push_back(std::make_unique<AppliedValuesHeld>(sight));
    checkers.push_back(std::make_unique<FaultsFailTheirRun>(sight));
    checkers.push_back(std::make_unique<AcknowledgedOncePerPull>(sight));
    checkers.push_back(std::make_unique<NoDeviceDropped>(sight));
    checkers.push_back(std::make_unique<NoFieldBlanked>(sight));
    checkers.push_back(std::make_unique<WritesReachTheDevice>(sight));
    checkers.push_back(std::make_unique<AcknowledgementsTrue>(sight));
    checkers.push_back(std::make_unique<InstructionsMeetTheirReading>(sight));
    checkers.push_back(std::make_unique<SettledAgreement>(sight));
    return checkers;
}

}  // namespace RGSyncSim
