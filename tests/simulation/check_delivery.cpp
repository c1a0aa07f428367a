// Where instructions go and how often they are acknowledged.

#include <set>

#include "checkers.h"

namespace RGSyncSim {

void InstructionsReachTheirDrawing::RunFinished(const RGSync::SyncRunResult& result) {
    for (const RGSync::ApplyInstruction& instruction : result.instructions) {
        pulled_[instruction.instruction_id] = {result.input.cancel_generation, result.input.document_identity};
    }
}

void InstructionsReachTheirDrawing::BatchStarting(const std::vector<RGSync::FixturePayload>& payloads) {
    for (const RGSync::FixturePayload& payload : payloads) {
        const auto pulled = pulled_.find(payload.instruction_id);
        if (pulled == pulled_.end()) continue;
        if (pulled->second.cancel_generation != cancel_generation_()) {
            sight_.fail("instruction " + payload.instruction_id + " of a stopped run reached the drawing");
        } else if (pulled->second.document_identity != document_identity_()) {
            sight_.fail("instruction " + payload.instruction_id + " pulled for " +
                        pulled->second.document_identity + " reached " + document_identity_());
        }
    }
}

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

std::vector<std::unique_ptr<Checker>> LoopCheckers(CheckSight& sight, std::function<uint64_t()> cancel_generation,
                                                   std::function<std::string()> document_identity) {
    std::vector<std::unique_ptr<Checker>> checkers;
    checkers.push_back(std::make_unique<InstructionsReachTheirDrawing>(sight, std::move(cancel_generation),
                                                                       std::move(document_identity)));
    checkers.push_back(std::make_unique<AppliedValuesHeld>(sight));
    checkers.push_back(std::make_unique<AcknowledgedOncePerPull>(sight));
    checkers.push_back(std::make_unique<NoDeviceDropped>(sight));
    checkers.push_back(std::make_unique<NoFieldBlanked>(sight));
    checkers.push_back(std::make_unique<WritesReachTheDevice>(sight));
    checkers.push_back(std::make_unique<AcknowledgementsTrue>(sight));
    checkers.push_back(std::make_unique<SettledAgreement>(sight));
    return checkers;
}

}  // namespace RGSyncSim
