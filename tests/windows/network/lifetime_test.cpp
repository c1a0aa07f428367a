// The WinHTTP transport in a DLL that is loaded and unloaded
// (tests/windows/network/probe): once a request has returned, nothing of
// WinHTTP's may call into the module or touch memory that the caller frees.
// Without the transport's care, the first test crashes the program (a late
// handle-closing notice calls into the unloaded DLL) and the second finds
// freed memory sent as the request's body.
//
// The second test leaves the DLL loaded for good (that is what it checks):
// it must stay after the first in this file.

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "native_peer.h"
#include "silent_listener.h"

namespace {

using WindowsTest::NativePeerTest;

using SendBurst = int (*)(const char*, const char*, int);
using PostAndCancel = int (*)(const char*, const char*, size_t, int);
using OpenRequests = int (*)();

template <typename Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool ProbeLoaded() {
    return GetModuleHandleW(L"rgsync-winhttp-probe.dll") != nullptr;
}

TEST_F(NativePeerTest, ADllUnloadedRightAfterItsRequestsIsGoneAndNothingCallsIntoIt) {
    const WindowsTest::SilentListener silent;
    const std::string stalled = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
    const std::string echo = peer_.Url("/echo");
    constexpr int kRounds = 8;
    constexpr int kRequests = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const HMODULE probe = LoadLibraryW(RGSYNC_WINHTTP_PROBE_PATH);
        ASSERT_NE(probe, nullptr);
        const auto send_burst = Export<SendBurst>(probe, "probe_send_burst");
        const auto open_requests = Export<OpenRequests>(probe, "probe_open_requests");
        ASSERT_NE(send_burst, nullptr);
        ASSERT_NE(open_requests, nullptr);
        EXPECT_EQ(send_burst(echo.c_str(), stalled.c_str(), kRequests), kRequests);
        EXPECT_EQ(open_requests(), 0);
        ASSERT_TRUE(FreeLibrary(probe));
        // Unloaded at once: no request held it any longer.
        ASSERT_FALSE(ProbeLoaded());
    }
    // A late notice into the unloaded DLL would end the program here.
    Sleep(200);
}

TEST(WinHttpLifetime, WhatWinHttpMayStillSendStaysAliveWhenTheWaitForClosingIsGivenUp) {
    // A body far larger than the connection's buffers: WinHTTP is still
    // sending it, from the caller's memory or from a copy of its own, when
    // the canceled request returns.
    constexpr size_t kBodyBytes = size_t{48} << 20;
    WindowsTest::LoopbackListener listener(4);
    ASSERT_NE(listener.port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";

    const HMODULE probe = LoadLibraryW(RGSYNC_WINHTTP_PROBE_PATH);
    ASSERT_NE(probe, nullptr);
    const auto post_and_cancel = Export<PostAndCancel>(probe, "probe_post_and_cancel");
    const auto open_requests = Export<OpenRequests>(probe, "probe_open_requests");
    ASSERT_NE(post_and_cancel, nullptr);

    auto body = std::make_unique<std::string>(kBodyBytes, 'x');
    EXPECT_EQ(post_and_cancel(url.c_str(), body->data(), body->size(), 300), 1);
    if (open_requests() == 0) {
        // Closing the handle aborted the send (Windows): nothing was left.
        FreeLibrary(probe);
        GTEST_SKIP() << "WinHTTP closed the canceled request at once";
    }
    // Wine goes on sending after the close: the probe's short wait was given
    // up, and the request counts as open for good.
    EXPECT_EQ(open_requests(), 1);

    // The caller's body is freed and its memory reused.
    body.reset();
    const std::string reuse(kBodyBytes, 'Z');
    // The module stays loaded while WinHTTP may call back.
    FreeLibrary(probe);
    EXPECT_TRUE(ProbeLoaded());

    // Now the service reads what WinHTTP sends: the whole body, unchanged.
    const SOCKET connection = accept(listener.handle(), nullptr, nullptr);
    ASSERT_NE(connection, INVALID_SOCKET);
    DWORD wait_ms = 5000;
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof(wait_ms));
    std::string received;
    std::string chunk(size_t{1} << 20, '\0');
    for (;;) {
        const int got = recv(connection, chunk.data(), static_cast<int>(chunk.size()), 0);
        if (got <= 0) break;
        received.append(chunk.data(), static_cast<size_t>(got));
        const size_t head_end = received.find("\r\n\r\n");
        if (head_end != std::string::npos && received.size() >= head_end + 4 + kBodyBytes) break;
    }
    closesocket(connection);
    const size_t head_end = received.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    const std::string_view sent = std::string_view(received).substr(head_end + 4);
    EXPECT_EQ(sent.size(), kBodyBytes);
    EXPECT_EQ(sent.find_first_not_of('x'), std::string_view::npos) << "freed memory was sent";
    EXPECT_EQ(reuse.front(), 'Z');

    // WinHTTP now ends the request and calls back into the module, which is
    // still there with the request's state.
    Sleep(300);
    EXPECT_TRUE(ProbeLoaded());
}

}  // namespace
