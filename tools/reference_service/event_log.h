#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace RGSync::Reference {

// The program's account of what happens: whole lines, written and flushed
// one at a time, so that lines from the HTTP threads and the command
// interface never interleave and a driver reading the output sees each line
// as soon as it is written.
class EventLog {
public:
    explicit EventLog(std::ostream& out) : out_(out) {}

    void Line(std::string_view text);
    // The number of lines written so far.
    size_t LineCount() const;

private:
    mutable std::mutex mutex_;
    std::ostream& out_;
    size_t lines_ = 0;
};

// The text with control characters written as \n, \r, \t or \xHH, so that
// outside text (field values, messages) never breaks a line of the account.
std::string Printable(std::string_view text);

}  // namespace RGSync::Reference
