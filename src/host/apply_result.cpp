/*
 * Turns apply outcomes into acknowledgement texts and into tallies. The texts merge some statuses,
 * so CountOutcomes works from the enum values and not from the wire text. It looks at instruction
 * statuses only; field results do not affect the counts.
 */
#include "host/apply_result.h"

namespace RGSync {

std::string_view WireText(InstructionStatus status) {
    switch (status) {
        case InstructionStatus::Unset:
            return "";
        case InstructionStatus::Applied:
            return "applied";
        case InstructionStatus::Partial:
            return "partial";
        case InstructionStatus::AlreadyCurrent:
            return "already_current";
        case InstructionStatus::ObjectMissing:
            return "object_missing";
        case InstructionStatus::Skipped:
        case InstructionStatus::Error:
            return "error";
        case InstructionStatus::Deferred:
            return "deferred";
        case InstructionStatus::PendingGeometry:
            return "pending_geometry";
    }
    // Reached only by a value outside the named enumerators, such as a cast integer. The switch
    // has no default, which lets a compiler warn when a new status is left out.
    return "error";
}

std::string_view WireText(FieldStatus status) {
    switch (status) {
        case FieldStatus::Unset:
            return "";
        case FieldStatus::Applied:
            return "applied";
        case FieldStatus::AlreadyCurrent:
            return "already_current";
        case FieldStatus::FieldMissing:
            return "field_missing";
        case FieldStatus::Error:
        // The geometry case loses its distinction on the wire, whereas NotRetained below keeps a
        // text of its own.
        case FieldStatus::GeometryNotRetained:
            return "error";
        case FieldStatus::ObjectMissing:
            return "object_missing";
        case FieldStatus::NotRetained:
            return "not_retained";
        case FieldStatus::PendingGeometry:
            return "pending_geometry";
    }
    return "error";
}

ApplyCounts CountOutcomes(const ApplyResult& apply) {
    ApplyCounts counts;
    for (const InstructionApplyResult& entry : apply.instruction_results) {
        switch (entry.status) {
            case InstructionStatus::Applied:
            // A partial result adds one to applied and nothing to failed, however many of its
            // fields failed.
            case InstructionStatus::Partial:
                ++counts.applied;
                break;
            case InstructionStatus::AlreadyCurrent:
                ++counts.already_current;
                break;
            case InstructionStatus::ObjectMissing:
                ++counts.not_found;
                break;
            case InstructionStatus::Skipped:
                ++counts.skipped;
                break;
            // These outcomes are not final, so the counters can add up to less than the number of
            // results: Applied, Partial, Skipped and Deferred give applied 2 and skipped 1, three
            // for four results.
            case InstructionStatus::Deferred:
            case InstructionStatus::PendingGeometry:
                break;
            // A result left Unset is sent as an empty text but still counts as failed, so it does
            // not vanish from the tallies.
            case InstructionStatus::Unset:
            case InstructionStatus::Error:
                ++counts.failed;
                break;
        }
    }
    return counts;
}

}  // namespace RGSync
