#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace RGSync {

// Runs fire-and-forget work (session disconnects) one task after another on a
// single thread owned by this object, so that the caller never waits and no
// thread of the plug-in outlives its owner. The thread starts with the first
// task. Destruction raises the stop flag every task receives, drops the tasks
// that have not started and joins the thread once the running task returned;
// each task must therefore end in bounded time.
class BackgroundTaskRunner {
public:
    using Task = std::function<void(const std::atomic<bool>& stopping)>;

    BackgroundTaskRunner() = default;
    ~BackgroundTaskRunner();
    BackgroundTaskRunner(const BackgroundTaskRunner&) = delete;
    BackgroundTaskRunner& operator=(const BackgroundTaskRunner&) = delete;

    // Queues the task; never blocks on running work. A task's exceptions are
    // swallowed. Throws only when the thread cannot be started.
    void Post(Task task);

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace RGSync
