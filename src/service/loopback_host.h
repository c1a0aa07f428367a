#pragma once

#include <string_view>

namespace RGSync {

// True when a URL's host names this machine's loopback interface: the name
// localhost (any letter case, with or without a final dot), an IPv4 address
// in 127.0.0.0/8 in any notation the system's resolvers accept ("127.0.0.1",
// "127.1", "0x7f.0.0.1", "2130706433"), or the IPv6 loopback address ::1 in
// any spelling, an IPv4-mapped 127.x.y.z included (in brackets, a zone index
// allowed). Requests to such hosts never go through a proxy: the API key
// they carry must not leave the machine.
bool IsLoopbackHost(std::string_view host);

}  // namespace RGSync
