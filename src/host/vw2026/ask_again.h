#pragma once

// Questions to the host that are not given up on one refusal.

namespace RGSync {

// Asks the host once more when it refuses; a second refusal raises. For a
// question whose refused answer would otherwise be taken for a real one (a
// device or a field left out of a reading, which the show would drop).
template <class Ask>
auto AskAgainOnRefusal(const Ask& ask) -> decltype(ask()) {
    try {
        return ask();
    } catch (...) {
        // Asked again below.
    }
    return ask();
}

}  // namespace RGSync
