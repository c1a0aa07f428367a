/*
 * Prints one stderr line with wall-clock seconds, label and number, flushed at once.
 */
#pragma once
#include <chrono>
#include <cstdio>
inline void TraceT(const char* what, long a = -1) {
    auto t = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "TRACE %.6f %s %ld\n", t, what, a);
    std::fflush(stderr);
}
