// What closing WinHTTP handles does to a receive in progress, on plain
// WinHTTP calls (none of the transport's): on Windows, closing the request
// handle aborts it at once; Wine's WinHTTP (8.0) goes on waiting until the
// step's own limit ends it, whichever handles are closed and whatever limit
// is set on the open request, and a receive that timed out cannot be asked
// again. The figures say which of the two this WinHTTP does; the test holds
// only what both do: the closing notice comes, within the limit.

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>
// clang-format on
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "silent_listener.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kReceiveLimitMs = 1000;

struct Notices {
    HANDLE step = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD error = 0;
    ~Notices() {
        CloseHandle(step);
        CloseHandle(closed);
    }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    auto* notices = reinterpret_cast<Notices*>(context);
    if (notices == nullptr) return;
    if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
        notices->error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
        SetEvent(notices->step);
    } else if (status == WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE ||
               status == WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE) {
        SetEvent(notices->step);
    } else if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        SetEvent(notices->closed);
    }
}

// A GET to a service that never answers, its callback on the request only.
struct StalledRequest {
    Notices notices;
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

    explicit StalledRequest(int port) {
        session = WinHttpOpen(L"wine-close-test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        WinHttpSetTimeouts(session, 1000, 1000, 1000, static_cast<int>(kReceiveLimitMs));
        connection = WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
        request = WinHttpOpenRequest(connection, L"GET", L"/", nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
        DWORD header_wait = kReceiveLimitMs;
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &header_wait, sizeof(header_wait));
        WinHttpSetStatusCallback(request, &OnStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
        const auto context = reinterpret_cast<DWORD_PTR>(&notices);
        WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, const_cast<DWORD_PTR*>(&context),
                         sizeof(context));
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context);
    }
    ~StalledRequest() {
        if (request != nullptr) WinHttpCloseHandle(request);
        WaitForSingleObject(notices.closed, 10 * kReceiveLimitMs);
        if (connection != nullptr) WinHttpCloseHandle(connection);
        if (session != nullptr) WinHttpCloseHandle(session);
    }
};

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(WinHttpOnThisSystem, HowLongClosingTakesToEndAReceiveInProgress) {
    const WindowsTest::SilentListener silent;
    struct Way {
        const char* name;
        bool shrink_limits;  // WinHttpSetTimeouts on the open request first
        bool close_all;      // the connection and the session too
    };
    for (const Way& way : {Way{"request", false, false}, Way{"request_connection_session", false, true},
                           Way{"request_after_shrinking_its_limits", true, false}}) {
        SCOPED_TRACE(way.name);
        StalledRequest stalled(silent.port());
        ASSERT_NE(stalled.request, nullptr);
        Sleep(200);  // the request waits for the answer
        const Clock::time_point closed_at = Clock::now();
        if (way.shrink_limits) WinHttpSetTimeouts(stalled.request, 1, 1, 1, 1);
        WinHttpCloseHandle(stalled.request);
        stalled.request = nullptr;
        if (way.close_all) {
            WinHttpCloseHandle(stalled.connection);
            WinHttpCloseHandle(stalled.session);
            stalled.connection = stalled.session = nullptr;
        }
        ASSERT_EQ(WaitForSingleObject(stalled.notices.closed, 10 * kReceiveLimitMs), WAIT_OBJECT_0);
        std::cout << "FIGURE winhttp_close_" << way.name
                  << "_to_closing_notice_ms=" << MillisecondsSince(closed_at) << " (receive limit "
                  << kReceiveLimitMs << " ms, 200 ms spent)" << std::endl;
    }
}

TEST(WinHttpOnThisSystem, AReceiveThatTimedOutCannotBeAskedAgain) {
    const WindowsTest::SilentListener silent;
    StalledRequest stalled(silent.port());
    ASSERT_NE(stalled.request, nullptr);
    // The step that waits for the answer fails (Wine waits for it while
    // sending already).
    const Clock::time_point start = Clock::now();
    for (int step = 0; step < 2 && stalled.notices.error == 0; ++step) {
        ASSERT_EQ(WaitForSingleObject(stalled.notices.step, 10 * kReceiveLimitMs), WAIT_OBJECT_0);
        ResetEvent(stalled.notices.step);
        if (stalled.notices.error == 0) {
            ASSERT_TRUE(WinHttpReceiveResponse(stalled.request, nullptr));
        }
    }
    ASSERT_NE(stalled.notices.error, 0U);
    const long long failed_after = MillisecondsSince(start);
    // Asked again, the receive fails at once or is refused: no second wait.
    stalled.notices.error = 0;
    const Clock::time_point again = Clock::now();
    if (WinHttpReceiveResponse(stalled.request, nullptr)) {
        ASSERT_EQ(WaitForSingleObject(stalled.notices.step, 10 * kReceiveLimitMs), WAIT_OBJECT_0);
        EXPECT_NE(stalled.notices.error, 0U);
    }
    EXPECT_LT(MillisecondsSince(again), static_cast<long long>(kReceiveLimitMs) / 2);
    std::cout << "FIGURE winhttp_receive_timed_out_after_ms=" << failed_after << std::endl;
}

}  // namespace
