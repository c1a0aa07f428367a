/*
 * Keeps short texts by name in one data block on the drawing header. Reading and writing share
 * their steps: get the header, load the block, turn the name into an index, then get or set the
 * text there. A write loads the block before changing it and saves it whole, so texts at other
 * indexes survive. Nothing is cached between calls.
 */
#include "host/vw2026/document_values.h"

#include <array>
#include <string_view>
#include <utility>

namespace RGSync {

namespace {

struct NamedIndex {
    std::string_view name;
    int32_t index;
};

// Drawings already saved hold their values at these indexes: renumbering a row would leave its
// stored value out of reach.
constexpr std::array<NamedIndex, 4> kKnownDocumentValues{{
    {"config_blob", 1},
    {"document_guid", 2},
    {"last_document_identity", 3},
    {"portable_version", 4},
}};

}  // namespace

int32_t DocumentValueIndex(const std::string& name) {
    for (const auto& known : kKnownDocumentValues) {
        if (known.name == name) return known.index;
    }
    return kOtherDocumentValueIndex;
}

std::optional<std::string> ReadDrawingValue(VWSdk::IDocumentService& document, const std::string& name) {
    const VWSdk::ObjectHandle header = document.GetDrawingHeader();
    if (!header || name.empty()) return std::nullopt;
    VWSdk::DataBlock block;
    if (!document.LoadDataBlock(header, kDocumentValuesTag, block)) return std::nullopt;
    std::optional<std::string> value = block.GetText(kDocumentValuesNode, DocumentValueIndex(name));
    if (!value || value->empty()) return std::nullopt;
    return value;
}

void WriteDrawingValue(VWSdk::IDocumentService& document, const std::string& name, const std::string& value) {
    const VWSdk::ObjectHandle header = document.GetDrawingHeader();
    if (!header || name.empty()) return;
    VWSdk::DataBlock block;
    if (!document.LoadDataBlock(header, kDocumentValuesTag, block)) block.Clear();
    block.SetText(kDocumentValuesNode, DocumentValueIndex(name), value);
    document.SaveDataBlock(header, kDocumentValuesTag, block);
}

void ClearDrawingValues(VWSdk::IDocumentService& document) {
    const VWSdk::ObjectHandle header = document.GetDrawingHeader();
    if (!header) return;
    VWSdk::DataBlock block;
    // The result is not needed: whether or not a block was found, an empty one is saved.
    document.LoadDataBlock(header, kDocumentValuesTag, block);
    block.Clear();
    document.SaveDataBlock(header, kDocumentValuesTag, block);
}

}  // namespace RGSync
