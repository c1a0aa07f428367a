#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "reference_service/event_log.h"
#include "reference_service/show_model.h"
#include "support/fake_sync_service.h"

namespace RGSync::Reference {

// The show API of the desktop sync service over one ReferenceShow: checks
// the caller's API key on every request, reads the JSON body, lets the show
// act, answers in the members the plug-in reads, and writes one line per
// request to the account.
class ReferenceProtocol {
public:
    // The longest apply wait granted, whatever the caller asks: it stays
    // below the plug-in's 10-second receive timeout.
    static constexpr std::chrono::seconds kLongestApplyWait{8};

    ReferenceProtocol(ReferenceShow& show, std::string show_id, std::string api_key, EventLog& log);

    // The answer to a request below the show API; nothing for any other path
    // (the discovery endpoint, which the fake service answers).
    std::optional<ScriptedResponse> Handle(const RecordedRequest& request);

private:
    // `arrived`: when the whole request was in hand (the observation's line
    // tells how long the service then took over it).
    ScriptedResponse Dispatch(const std::string& endpoint, const nlohmann::json& body,
                              std::chrono::steady_clock::time_point arrived);
    ScriptedResponse Refuse(int status, const std::string& error, const std::string& account);

    ReferenceShow& show_;
    const std::string show_id_;
    const std::string api_key_;
    EventLog& log_;
};

}  // namespace RGSync::Reference
