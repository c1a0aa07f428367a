/*
 * Answers the host's document calls from the simulation state: the header of the active document,
 * the data blocks stored under a header, and the active document's file path. Data block calls
 * find their document through the header object, and fault settings are checked along the way.
 */
#include "sim/sim_services.h"

namespace VWSim {

using VWSdk::HostError;
using VWSdk::ObjectHandle;

ObjectHandle SimDocumentService::GetDrawingHeader() {
    SimDocument* document = state_.FindDocument(state_.active_document);
    return document != nullptr ? ObjectHandle{document->header} : VWSdk::kNoObject;
}

SimDocument& SimDocumentService::DocumentOfHeader(ObjectHandle header) {
    SimObject& object = state_.Require(header);
    if (object.kind != SimKind::Header) throw HostError("The object is not a drawing header.");
    return state_.documents.at(object.document);
}

bool SimDocumentService::LoadDataBlock(ObjectHandle header, VWSdk::FourCharTag tag, VWSdk::DataBlock& block) {
    if (state_.faults.data_block_access_throws) throw HostError("Simulated failure loading a data block.");
    SimDocument& document = DocumentOfHeader(header);
    auto it = document.data_blocks.find(tag);
    // The caller's block is left untouched when the tag is not stored.
    if (it == document.data_blocks.end()) return false;
    block = it->second;
    return true;
}

void SimDocumentService::SaveDataBlock(ObjectHandle header, VWSdk::FourCharTag tag,
                                       const VWSdk::DataBlock& block) {
    if (state_.faults.data_block_access_throws) throw HostError("Simulated failure saving a data block.");
    // A new tag is inserted and noted as a change; for an existing one try_emplace leaves the
    // stored block alone, so it can be compared first. Saving an equal block again notes no
    // change.
    auto [stored, added] = DocumentOfHeader(header).data_blocks.try_emplace(tag, block);
    if (!added) {
        if (stored->second == block) return;
        stored->second = block;
    }
    state_.NoteChange();
}

bool SimDocumentService::FillActiveDocumentFile(VWSdk::IFileIdentifier& file) {
    SimDocument* document = state_.FindDocument(state_.active_document);
    // Counted down before the document is checked, so a call without an active document also uses
    // up one refusal.
    if (state_.faults.file_identifier_refusals > 0) {
        --state_.faults.file_identifier_refusals;
        return false;
    }
    if (document == nullptr || document->path.empty() || state_.faults.file_identifier_refused) return false;
    file.SetPathText(document->path);
    return true;
}

}  // namespace VWSim
