#pragma once

// Asking the host for what a reading of the drawing or an apply depends on.
// A host may refuse any call now and then (it raises HostError); an answer
// that a refusal replaced would be taken for a real one (a device or a field
// left out of a reading, which the show would drop), so a refused question
// is asked once more, and a second refusal raises HostRefusal, naming what
// was asked. Only the host's own error is asked again: any other exception
// (a failed allocation, a fault of the plug-in) and a question already
// refused twice go on at once.

#include <string>
#include <string_view>

#include "sdk/host_types.h"

namespace RGSync {

// A question the host refused twice in a row. A HostError, so that whoever
// stops at a host failure stops at this one too.
class HostRefusal : public VWSdk::HostError {
public:
    // `asked` names the question (the host call, or what it reads);
    // `subject` the thing it was asked about, when that helps (a field
    // name), or empty.
    HostRefusal(std::string_view asked, std::string_view subject);

    const std::string& Asked() const { return asked_; }

private:
    std::string asked_;
};

// Asks again after a refusal: `ask` once more, a refusal now raising
// HostRefusal. For a caller that has already told the first error for a
// refusal (and not, say, a field the object lacks).
template <class Ask>
auto AskAfterRefusal(std::string_view asked, std::string_view subject, const Ask& ask) -> decltype(ask()) {
    try {
        return ask();
    } catch (const HostRefusal&) {
        throw;
    } catch (const VWSdk::HostError&) {
        throw HostRefusal(asked, subject);
    }
}

// Asks the host; asks once more when it refuses; raises HostRefusal when it
// refuses again.
template <class Ask>
auto AskHost(std::string_view asked, std::string_view subject, const Ask& ask) -> decltype(ask()) {
    try {
        return ask();
    } catch (const HostRefusal&) {
        throw;
    } catch (const VWSdk::HostError&) {
        // Asked again below.
    }
    return AskAfterRefusal(asked, subject, ask);
}

template <class Ask>
auto AskHost(std::string_view asked, const Ask& ask) -> decltype(ask()) {
    return AskHost(asked, {}, ask);
}

}  // namespace RGSync
