#pragma once

// When a slice of the sliced reading ends: before its budget, when one more
// step at the mean cost of the steps this slice took would end past it. A
// slice so overruns its budget only by what its last step cost beyond the
// mean, and the budget can lie nearer the frame. The first step of a slice
// is always taken, so that every slice makes progress.

#include <chrono>
#include <cstddef>

namespace RGSync {

class SlicePacing {
public:
    explicit SlicePacing(std::chrono::steady_clock::time_point deadline)
        : start_(std::chrono::steady_clock::now()), deadline_(deadline) {}

    // One step done: true when the slice ends here.
    bool EndsAfterStep() {
        ++steps_;
        const auto now = std::chrono::steady_clock::now();
        const auto mean = (now - start_) / static_cast<std::chrono::steady_clock::rep>(steps_);
        return now + mean > deadline_;
    }

    // Whether the deadline itself has passed (for work not counted in steps).
    bool Passed() const { return std::chrono::steady_clock::now() >= deadline_; }

    // Whether more than half the slice is spent: a step far dearer than the
    // others (a table that grows) waits for the next slice then.
    bool PastHalf() const {
        const auto now = std::chrono::steady_clock::now();
        return now - start_ > deadline_ - now;
    }

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point deadline_;
    size_t steps_ = 0;
};

// Whether one more insertion grows the hash table `table`, moving every
// element it holds: a step far dearer than the others.
template <class Table>
bool NextInsertGrows(const Table& table) {
    return static_cast<float>(table.size() + 1) > table.max_load_factor() * static_cast<float>(table.bucket_count());
}

}  // namespace RGSync
