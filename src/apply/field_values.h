#pragma once

// The comparison of a current with a requested field value, shared by the
// field writes, read-back verification and geometry; the text rules it uses
// (trims, numbers, placeholder zeros) are in fields/field_text.h.

#include <string>
#include <string_view>

#include "fields/field_text.h"
#include "host/fixture_payload.h"

namespace RGSync {

// Whether the current value of Vectorworks field `field_name` already is the
// requested one: byte-equal after TrimSyncWhitespace, or equal under the first
// deciding placeholder-zero row that the payload's canonical_field_mapping maps
// to that field. On a positive-only row every placeholder zero (empty, 0, -1,
// 0.9) equals every other, and two other values are equal only when both are
// whole numbers of the same value (12, 12.0 and 012; never 12 and 12.7, nor
// 3.1 and 3.10, which name circuit 1 and circuit 10 of panel 3).
bool ValuesEquivalent(const std::string& field_name, std::string_view current, std::string_view requested,
                      const FixturePayload& payload);

}  // namespace RGSync
