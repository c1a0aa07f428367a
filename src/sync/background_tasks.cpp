/*
 * Runs posted tasks in turn on one thread that starts on demand and ends when the queue is empty.
 * The queue and the flags are shared under mutex_, but tasks run outside it, so that Post need not
 * wait for them.
 */
#include "sync/background_tasks.h"

#include <utility>

namespace RGSync {

void BackgroundTaskRunner::Post(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    if (thread_active_) return;
    // The previous thread left its loop (under this lock) and is ending.
    if (thread_.joinable()) thread_.join();
    try {
        thread_ = std::thread([this] { Loop(); });
    } catch (...) {
        // Otherwise the task of a failed Post would still run once a later Post got a thread
        // started.
        tasks_.pop_back();
        throw;
    }
    thread_active_ = true;
}

void BackgroundTaskRunner::Loop() {
    for (;;) {
        Task task;
        CancellationFlag stop = MakeCancellationFlag();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_stop_.reset();
            // The end is decided under the lock that Post takes, so a new task is either seen here
            // or finds thread_active_ false and starts a thread.
            if (tasks_.empty() || stopping_) {
                thread_active_ = false;
                finished_.notify_all();
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
            running_stop_ = stop;
        }
        try {
            task(stop);
        } catch (...) {
            // Background work is best effort; its failures are nobody's to report.
        }
    }
}

void BackgroundTaskRunner::BeginStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first deadline stands: with a grace of one second, Stop called 400 ms after BeginStop
    // waits at most 600 ms before raising the flag.
    if (stopping_) return;
    stopping_ = true;
    stop_deadline_ = std::chrono::steady_clock::now() + stop_grace_;
    tasks_.clear();
}

void BackgroundTaskRunner::Stop() {
    BeginStop();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!finished_.wait_until(lock, stop_deadline_, [this] { return !thread_active_; })) {
            RequestCancellation(running_stop_);
        }
    }
    if (thread_.joinable()) thread_.join();
}

bool BackgroundTaskRunner::ThreadRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_active_;
}

}  // namespace RGSync
