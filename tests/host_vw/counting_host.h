/*
 * Wraps a host by reference and passes calls on unchanged, except that Records() hands out a
 * counting service which CountingHost owns. A test gives the CountingHost to the code under test
 * in place of the host it wraps, then looks at the tallies through ParameterReads and
 * ParameterListings. The wrapped host must outlive the wrapper, and the counts add up over the
 * wrapper's whole life.
 */
#pragma once

// A host that forwards to another and counts the parametric-record reads, by
// parameter name, and the listings of parameter names, so that a test can see
// how often extraction reads a field or lists them.

#include <map>
#include <string>
#include <vector>

#include "sdk/host.h"

namespace RGSyncTest {

// Tallies calls on the parametric record alone. Reads of attached records go through
// ReadRecordField and leave the counts as they are.
class CountingRecordService final : public VWSdk::IRecordService {
public:
    explicit CountingRecordService(VWSdk::IRecordService& inner) : inner_(inner) {}

    // A name that was never asked for has no entry, so matching the whole map also proves that no
    // other parameter was read.
    std::map<std::string, int> parameter_reads;
    int parameter_listings = 0;

    std::vector<std::string> GetParameterNames(VWSdk::ObjectHandle object) override {
        ++parameter_listings;
        return inner_.GetParameterNames(object);
    }
    std::string ReadParameter(VWSdk::ObjectHandle object, const std::string& name) override {
        // Counted before the call is forwarded, so a read that the wrapped service refuses by
        // throwing still counts. The first read of a name creates its entry at 0 and raises it to
        // 1.
        ++parameter_reads[name];
        return inner_.ReadParameter(object, name);
    }
    void WriteParameter(VWSdk::ObjectHandle object, const std::string& name,
                        const std::string& value) override {
        inner_.WriteParameter(object, name, value);
    }
    VWSdk::ObjectHandle FindRecordFormat(const std::string& name) override {
        return inner_.FindRecordFormat(name);
    }
    VWSdk::ObjectHandle CreateRecordFormat(const std::string& name) override {
        return inner_.CreateRecordFormat(name);
    }
    bool FormatHasField(VWSdk::ObjectHandle format, const std::string& field) override {
        return inner_.FormatHasField(format, field);
    }
    void AddTextField(VWSdk::ObjectHandle format, const std::string& field,
                      const std::string& value) override {
        inner_.AddTextField(format, field, value);
    }
    std::vector<VWSdk::ObjectHandle> GetAttachedRecords(VWSdk::ObjectHandle object) override {
        return inner_.GetAttachedRecords(object);
    }
    std::string GetRecordFormatName(VWSdk::ObjectHandle record) override {
        return inner_.GetRecordFormatName(record);
    }
    VWSdk::ObjectHandle FindAttachedRecord(VWSdk::ObjectHandle object, const std::string& format) override {
        return inner_.FindAttachedRecord(object, format);
    }
    VWSdk::ObjectHandle GetOrAttachRecord(VWSdk::ObjectHandle object, VWSdk::ObjectHandle format) override {
        return inner_.GetOrAttachRecord(object, format);
    }
    std::string ReadRecordField(VWSdk::ObjectHandle record, const std::string& field) override {
        return inner_.ReadRecordField(record, field);
    }
    void WriteRecordField(VWSdk::ObjectHandle record, const std::string& field,
                          const std::string& value) override {
        inner_.WriteRecordField(record, field, value);
    }

private:
    VWSdk::IRecordService& inner_;
};

class CountingHost final : public VWSdk::IHost {
public:
    // The record service is fetched once, here, and kept by reference for the wrapper's lifetime.
    explicit CountingHost(VWSdk::IHost& inner) : inner_(inner), records_(inner.Records()) {}

    // Returned by mutable reference, so a test can clear the counts between two steps.
    std::map<std::string, int>& ParameterReads() { return records_.parameter_reads; }
    int ParameterListings() const { return records_.parameter_listings; }

    VWSdk::ISettingsService& Settings() override { return inner_.Settings(); }
    VWSdk::IDocumentService& Document() override { return inner_.Document(); }
    VWSdk::IInterfaceService& Interface() override { return inner_.Interface(); }
    VWSdk::IObjectService& Objects() override { return inner_.Objects(); }
    VWSdk::IRecordService& Records() override { return records_; }
    VWSdk::ILayerService& Layers() override { return inner_.Layers(); }
    // Components come straight from the wrapped host, so values read through one of them do not
    // appear in the counts.
    VWSdk::IComponent* QueryComponent(const VWSdk::InterfaceId& id) override {
        return inner_.QueryComponent(id);
    }

private:
    VWSdk::IHost& inner_;
    CountingRecordService records_;
};

}  // namespace RGSyncTest
