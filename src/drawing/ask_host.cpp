/*
 * Words the message of a question refused twice; without a subject it reads, for example,
 * "Vectorworks refused GetObjectUuid twice."
 */
#include "drawing/ask_host.h"

namespace RGSync {
namespace {

std::string RefusalText(std::string_view asked, std::string_view subject) {
    std::string text = "Vectorworks refused ";
    text += asked;
    if (!subject.empty()) {
        text += " of '";
        text += subject;
        text += "'";
    }
    text += " twice.";
    return text;
}

}  // namespace

HostRefusal::HostRefusal(std::string_view asked, std::string_view subject)
    : VWSdk::HostError(RefusalText(asked, subject)), asked_(asked) {}

}  // namespace RGSync
