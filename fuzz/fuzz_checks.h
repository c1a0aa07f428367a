#pragma once

// Properties the fuzz programs check beyond "no crash". A failed check prints
// what failed and aborts, so that libFuzzer keeps the input as a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "state/text_codes.h"

namespace RGSyncFuzz {

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "  value (%zu bytes): ", detail.size());
        for (const char c : detail) {
            std::fprintf(stderr, "%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        }
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

inline void Check(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) Fail(what, detail);
}

inline void CheckUtf8(std::string_view text, const char* what) {
    Check(!RGSync::HasInvalidUtf8(text), what, text);
}

template <typename Strings>
void CheckAllUtf8(const Strings& texts, const char* what) {
    for (const auto& text : texts) CheckUtf8(text, what);
}

template <typename Map>
void CheckMapUtf8(const Map& map, const char* what) {
    for (const auto& [key, value] : map) {
        CheckUtf8(key, what);
        CheckUtf8(value, what);
    }
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace RGSyncFuzz
