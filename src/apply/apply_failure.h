#pragma once

#include <stdexcept>
#include <string>

namespace RGSync {

// A failure of the creation path or of symbol and layer resolution, carrying
// the sentence that the instruction result reports to the user.
class ApplyFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace RGSync
