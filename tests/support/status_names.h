#pragma once

// Outcomes named by the text the acknowledgement sends, for tests that
// describe results the way the service reads them. "error" names a failure
// (not a skipped instruction).

#include <string_view>

#include "host/apply_result.h"

namespace RGSync::testing {

inline InstructionStatus InstructionStatusNamed(std::string_view text) {
    for (const InstructionStatus status :
         {InstructionStatus::Applied, InstructionStatus::Partial, InstructionStatus::AlreadyCurrent,
          InstructionStatus::ObjectMissing, InstructionStatus::Error, InstructionStatus::Deferred,
          InstructionStatus::PendingGeometry}) {
        if (WireText(status) == text) return status;
    }
    return InstructionStatus::Unset;
}

inline FieldStatus FieldStatusNamed(std::string_view text) {
    for (const FieldStatus status :
         {FieldStatus::Applied, FieldStatus::AlreadyCurrent, FieldStatus::FieldMissing, FieldStatus::Error,
          FieldStatus::ObjectMissing, FieldStatus::NotRetained, FieldStatus::PendingGeometry}) {
        if (WireText(status) == text) return status;
    }
    return FieldStatus::Unset;
}

}  // namespace RGSync::testing
