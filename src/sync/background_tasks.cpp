#include "sync/background_tasks.h"

#include <utility>

namespace RGSync {

BackgroundTaskRunner::~BackgroundTaskRunner() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
        tasks_.clear();
    }
    stopping_.notify_all();
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundTaskRunner::Post(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    tasks_.push_back(std::move(task));
    wake_.notify_one();
}

void BackgroundTaskRunner::Loop() {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_.load() || !tasks_.empty(); });
            if (stopping_.load()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task(stopping_);
        } catch (...) {
            // Background work is best effort; its failures are nobody's to report.
        }
    }
}

}  // namespace RGSync
