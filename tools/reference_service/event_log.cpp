/*
 * Writes text to a shared stream as whole lines under a mutex, which also guards the line count,
 * and escapes control characters in outside text before it is put into such a line.
 */
#include "reference_service/event_log.h"

namespace RGSync::Reference {

std::string Printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string printable;
    printable.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character; as unsigned it is kept unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            printable += "\\n";
        } else if (c == '\r') {
            printable += "\\r";
        } else if (c == '\t') {
            printable += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            printable += "\\x";
            printable += kHex[byte >> 4];
            printable += kHex[byte & 0x0F];
        } else {
            printable += c;
        }
    }
    return printable;
}

void EventLog::Line(std::string_view text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    out_ << text << '\n';
    out_.flush();
    ++lines_;
}

size_t EventLog::LineCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

}  // namespace RGSync::Reference
