#pragma once

#include <cstddef>
#include <cstdint>

namespace RGSync {

// Bounds on what the plug-in takes from a service answer and keeps: in a
// run's results, in the document's saved settings (field mapping, known
// fields, the Vectorworks version) and in the stored acknowledgement (ids).
// Each lies far above anything the service legitimately sends. What goes
// beyond is read as malformed: an id or name that is too long is absent, and
// a list or map keeps its first entries.

// Instructions asked for, and taken, in one apply pull.
inline constexpr int32_t kApplyPullLimit = 8;

// Ids of sessions, sync runs, adoptions, instructions, Vectorworks objects
// and Rigbinder fixtures: UUIDs and the like, some tens of bytes.
inline constexpr size_t kMaxServiceIdBytes = 1024;

// Field names (mapping keys and values, known fields, field keys, the keys of
// an instruction's values), symbol names and the Vectorworks version: some
// tens of bytes.
inline constexpr size_t kMaxServiceNameBytes = 1024;

// Entries of a field list or map: the field mapping, the known fields, and an
// instruction's field keys and values. A Lighting Device has a few hundred
// fields.
inline constexpr size_t kMaxServiceFieldEntries = 4096;

}  // namespace RGSync
