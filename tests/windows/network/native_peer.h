#pragma once

// The Linux services the Windows network tests talk to (tests/windows/
// native_peer), found through the environment that scripts/test-windows.sh
// sets when it starts them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace WindowsTest {

struct NativePeer {
    int http_port = 0;    // the fake sync service
    int tls_port = 0;     // HTTPS with a self-signed certificate
    int closed_port = 0;  // connections are refused
    int range_port = 0;   // discovery on the last port of the desktop range (0: none)

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(http_port) + path;
    }
};

inline int PortFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : 0;
}

// The peer's ports; a test fails when they are missing (the suite runs
// through scripts/test-windows.sh).
inline NativePeer FindNativePeer() {
    NativePeer peer;
    peer.http_port = PortFromEnvironment("RGSYNC_PEER_HTTP_PORT");
    peer.tls_port = PortFromEnvironment("RGSYNC_PEER_TLS_PORT");
    peer.closed_port = PortFromEnvironment("RGSYNC_PEER_CLOSED_PORT");
    peer.range_port = PortFromEnvironment("RGSYNC_PEER_RANGE_PORT");
    return peer;
}

class NativePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer_ = FindNativePeer();
        ASSERT_NE(peer_.http_port, 0) << "No native peer: run these tests through scripts/test-windows.sh";
    }
    NativePeer peer_;
};

}  // namespace WindowsTest
