#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/ivw_host.h"

namespace RGSync {

// Replaces stored values so that a failure part way leaves the previously
// stored configuration in place: every value's stored text is read before it
// is replaced (a value that already holds the text is not written again), and
// when a write fails, the values written before it get their previous texts
// back, newest first, unless Commit was called. Settings are named by their
// per-document value names, filed under the identity given at construction.
class StoredValueWriter {
public:
    StoredValueWriter(IVWHost& host, std::string identity) : host_(host), identity_(std::move(identity)) {}
    StoredValueWriter(const StoredValueWriter&) = delete;
    StoredValueWriter& operator=(const StoredValueWriter&) = delete;
    ~StoredValueWriter();

    void Setting(const std::string& name, const std::string& text);
    // Setting for a value whose stored text the caller has just read.
    void SettingReadAs(const std::string& name, const std::string& text, std::optional<std::string> previous);
    // Clears a setting that exists.
    void ClearSetting(const std::string& name);
    void DocumentValue(const char* name, const std::string& text);

    void Commit() { committed_ = true; }
    const std::string& Identity() const { return identity_; }

private:
    void WriteSettingOver(std::string key, const std::string& text, std::optional<std::string> previous);
    void RollBack() noexcept;

    enum class Store { Setting, Drawing };
    struct Written {
        Store store;
        std::string key;
        std::optional<std::string> previous;  // absent: the value did not exist
    };

    IVWHost& host_;
    const std::string identity_;
    std::vector<Written> written_;
    bool committed_ = false;
};

}  // namespace RGSync
