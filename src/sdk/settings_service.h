#pragma once

#include <optional>
#include <string>

namespace VWSdk {

// The application's saved settings: persistent preferences that outlive the
// drawing and the application run, named by category and setting name.
class ISettingsService {
public:
    virtual ~ISettingsService() = default;

    // The stored text when the host found the setting (possibly empty),
    // nothing when it has none.
    virtual std::optional<std::string> ReadSavedSetting(const std::string& category, const std::string& name) = 0;
    virtual void WriteSavedSetting(const std::string& category, const std::string& name,
                                   const std::string& value) = 0;
};

}  // namespace VWSdk
