#pragma once

#include <cstdint>
#include <string_view>

namespace RGSync {

// What the plug-in announces to the sync service (handshake body and the
// HTTP user agent).
inline constexpr std::string_view kPluginVersion = "0.3.21";
inline constexpr int32_t kSyncProtocolVersion = 2;

}  // namespace RGSync
