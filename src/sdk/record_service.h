#pragma once

#include <string>
#include <vector>

#include "sdk/host_types.h"

namespace VWSdk {

// The data attached to objects: the parametric record of a plug-in object
// (its parameters), record formats of the document, and the records attached
// to objects. Reading or writing a parameter or field that does not exist
// raises HostError.
class IRecordService {
public:
    virtual ~IRecordService() = default;

    // Parametric record of a plug-in object, in the host's parameter order.
    virtual std::vector<std::string> GetParameterNames(ObjectHandle object) = 0;
    virtual std::string ReadParameter(ObjectHandle object, const std::string& name) = 0;
    virtual void WriteParameter(ObjectHandle object, const std::string& name, const std::string& value) = 0;

    // Record formats of the active document.
    virtual ObjectHandle FindRecordFormat(const std::string& name) = 0;
    // kNoObject when the host cannot create it (or the name is taken).
    virtual ObjectHandle CreateRecordFormat(const std::string& name) = 0;
    virtual bool FormatHasField(ObjectHandle format, const std::string& field) = 0;
    virtual void AddTextField(ObjectHandle format, const std::string& field, const std::string& default_value) = 0;

    // Records attached to an object, in attachment order.
    virtual std::vector<ObjectHandle> GetAttachedRecords(ObjectHandle object) = 0;
    virtual std::string GetRecordFormatName(ObjectHandle record) = 0;
    // The first attached record of that format, or kNoObject.
    virtual ObjectHandle FindAttachedRecord(ObjectHandle object, const std::string& format_name) = 0;
    // The object's record of the format, attached (with the format's
    // defaults) when the object has none yet.
    virtual ObjectHandle GetOrAttachRecord(ObjectHandle object, ObjectHandle format) = 0;
    virtual std::string ReadRecordField(ObjectHandle record, const std::string& field) = 0;
    virtual void WriteRecordField(ObjectHandle record, const std::string& field, const std::string& value) = 0;
};

}  // namespace VWSdk
