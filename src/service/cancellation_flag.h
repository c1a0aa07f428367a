#pragma once

#include <atomic>
#include <memory>

namespace RGSync {

// The stop flag of one sync run, shared by the controller (which raises it)
// and the worker and the service client (which read it without a lock). An
// empty pointer is a run that cannot be stopped.
using CancellationFlag = std::shared_ptr<std::atomic<bool>>;

inline CancellationFlag MakeCancellationFlag() {
    return std::make_shared<std::atomic<bool>>(false);
}

inline bool IsCancellationRequested(const CancellationFlag& flag) {
    return flag != nullptr && flag->load(std::memory_order_acquire);
}

inline void RequestCancellation(const CancellationFlag& flag) {
    if (flag != nullptr) {
        flag->store(true, std::memory_order_release);
    }
}

}  // namespace RGSync
