#pragma once

// Named text values kept in the drawing itself: one data block on the drawing
// header, tag 'RBks', every value on node 1 at an index chosen by its name.

#include <cstdint>
#include <optional>
#include <string>

#include "sdk/data_block.h"
#include "sdk/document_service.h"

namespace RGSync {

inline constexpr VWSdk::FourCharTag kDocumentValuesTag = VWSdk::MakeFourCharTag('R', 'B', 'k', 's');
inline constexpr int32_t kDocumentValuesNode = 1;
// The index shared by every name outside the known ones.
inline constexpr int32_t kOtherDocumentValueIndex = 100;

// config_blob 1, document_guid 2, last_document_identity 3,
// portable_version 4, anything else 100.
int32_t DocumentValueIndex(const std::string& name);

// The value stored under `name`; nothing when the drawing has no header, the
// name is empty, the block is absent, or the slot is empty or holds the empty
// text. Host errors propagate: a read the host refused is no proof that the
// drawing holds nothing (taken for absent, a drawing's identity would be
// made anew and written over the one it has).
std::optional<std::string> ReadDrawingValue(VWSdk::IDocumentService& document, const std::string& name);

// Stores `value` under `name` (a missing block starts empty). Does nothing
// without a header or with an empty name; host errors propagate, so that a
// refused write is never taken for a stored value.
void WriteDrawingValue(VWSdk::IDocumentService& document, const std::string& name, const std::string& value);

// Removes every value of the block. Host errors propagate.
void ClearDrawingValues(VWSdk::IDocumentService& document);

}  // namespace RGSync
