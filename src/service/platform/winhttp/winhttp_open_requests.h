#pragma once

namespace RGSync {

// WinHTTP requests of this module that WinHTTP has not yet reported closed:
// 0 whenever no SendHttpRequest is running, unless WinHTTP once failed to
// close a request within the transport's wait (that request then counts for
// good). Any thread.
int OpenWinHttpRequests();

}  // namespace RGSync
