#pragma once

#include "sdk/components.h"
#include "sdk/data_block.h"
#include "sdk/host_types.h"

namespace VWSdk {

// The active document: its document-level object (the drawing header), the
// plug-in data blocks kept on it, and its file location.
class IDocumentService {
public:
    virtual ~IDocumentService() = default;

    // The drawing header of the active document; kNoObject when there is none.
    virtual ObjectHandle GetDrawingHeader() = 0;

    // Loads the block stored under `tag` into `block` (replacing its content).
    // False when the header carries no such block.
    virtual bool LoadDataBlock(ObjectHandle header, FourCharTag tag, DataBlock& block) = 0;
    // Stores `block` under `tag`, replacing what was there.
    virtual void SaveDataBlock(ObjectHandle header, FourCharTag tag, const DataBlock& block) = 0;

    // Fills `file` with the active document's location. False when the host
    // refuses (for instance an untitled document that was never saved).
    virtual bool FillActiveDocumentFile(IFileIdentifier& file) = 0;
};

}  // namespace VWSdk
