#pragma once

// A growing list whose elements never move: it is kept in chunks of a fixed
// capacity, each allocated once with its elements made. A reading of unknown
// size appends to it without copying what it holds (a vector's growth would
// move every element within one host callback), and an append is an index
// step but once per chunk.

#include <cstddef>
#include <memory>
#include <vector>

namespace RGSync {

template <class T>
class StableChunks {
public:
    explicit StableChunks(size_t chunk_capacity) : chunk_capacity_(chunk_capacity > 0 ? chunk_capacity : 1) {}

    size_t size() const { return size_; }

    T& operator[](size_t index) { return chunks_[index / chunk_capacity_][index % chunk_capacity_]; }
    const T& operator[](size_t index) const { return chunks_[index / chunk_capacity_][index % chunk_capacity_]; }

    // Appends `count` values, each as made by T{}; the index of the first.
    size_t Append(size_t count) {
        const size_t first = size_;
        size_ += count;
        while (chunks_.size() * chunk_capacity_ < size_) chunks_.push_back(std::make_unique<T[]>(chunk_capacity_));
        return first;
    }

    // Drops every element from `size` on, each made T{} again for a later
    // append.
    void Truncate(size_t size) {
        for (; size_ > size; --size_) (*this)[size_ - 1] = T{};
    }

    void Clear() {
        chunks_.clear();
        size_ = 0;
    }

private:
    size_t chunk_capacity_;
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
};

}  // namespace RGSync
