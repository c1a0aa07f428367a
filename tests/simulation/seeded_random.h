#pragma once

#include <cstdint>

namespace RGSyncSim {

// The simulation's only source of chance: splitmix64, the same sequence on
// every platform and standard library for a given seed.
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }
    // 0 .. bound-1 (bound > 0).
    uint64_t Below(uint64_t bound) { return Next() % bound; }
    // True with a chance of `percent` in 100.
    bool Percent(uint64_t percent) { return Below(100) < percent; }

private:
    uint64_t state_;
};

}  // namespace RGSyncSim
