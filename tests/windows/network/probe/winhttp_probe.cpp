// A DLL holding the WinHTTP transport, for the tests that load and unload it
// (tests/windows/network/lifetime_test.cpp): a module that WinHTTP must not
// call into once it has been unloaded. Built with a short wait for closing a
// request, so that giving that wait up can be shown in a test.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

#include "service/http_transport.h"
#include "service/platform/winhttp/winhttp_open_requests.h"

namespace {

// Limits no loopback exchange reaches, however loaded the machine.
constexpr RGSync::HttpTimeouts kPatient{5000, 5000, 10000, 20000};

}  // namespace

extern "C" {

// Sends `count` GET requests to `url`, and one to `stalled_url` (whose
// answer never comes) ended by its receive limit and one ended by
// cancellation; returns how many of the GET requests got status 200.
__declspec(dllexport) int probe_send_burst(const char* url, const char* stalled_url, int count) {
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        try {
            if (RGSync::SendHttpRequest("GET", url, "", "", kPatient).status == 200) ++answered;
        } catch (...) {
        }
    }
    try {
        RGSync::SendHttpRequest("GET", stalled_url, "", "", {1000, 1000, 1000, 60});
    } catch (...) {
    }
    const RGSync::CancellationFlag flag = RGSync::MakeCancellationFlag();
    std::thread stopper([flag] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        RGSync::RequestCancellation(flag);
    });
    try {
        RGSync::SendHttpRequest("GET", stalled_url, "", "", {1000, 1000, 1000, 200}, flag);
    } catch (...) {
    }
    stopper.join();
    return answered;
}

// POSTs `size` bytes at `body` to `url`, raising the cancellation flag after
// `cancel_after_ms`. Returns 1 when the request ended as canceled.
__declspec(dllexport) int probe_post_and_cancel(const char* url, const char* body, size_t size,
                                                int cancel_after_ms) {
    const RGSync::CancellationFlag flag = RGSync::MakeCancellationFlag();
    std::thread stopper([flag, cancel_after_ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(cancel_after_ms));
        RGSync::RequestCancellation(flag);
    });
    int canceled = 0;
    try {
        RGSync::SendHttpRequest("POST", url, "", std::string_view(body, size), {5000, 5000, 30000, 5000},
                                flag);
    } catch (const RGSync::UserFacingSyncError& error) {
        canceled = std::string_view(error.what()) == RGSync::kRequestCanceledMessage ? 1 : 0;
    }
    stopper.join();
    return canceled;
}

__declspec(dllexport) int probe_open_requests() {
    return RGSync::OpenWinHttpRequests();
}

}  // extern "C"
