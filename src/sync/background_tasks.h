#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "service/cancellation_flag.h"

namespace RGSync {

// Runs fire-and-forget work (session disconnects) one task after another on a
// thread owned by this object, so that the caller never waits and no thread
// of the plug-in outlives its owner. The thread starts with a task and ends
// as soon as nothing is left to do; the next task starts a new one (the old
// one is joined first). Each task gets a stop flag of its own.
//
// Stop() drops the tasks that have not started, gives the running one the
// grace period to finish, then raises its stop flag and joins the thread: a
// task must end promptly once its flag is raised. The destructor stops.
class BackgroundTaskRunner {
public:
    using Task = std::function<void(const CancellationFlag& stop)>;

    explicit BackgroundTaskRunner(std::chrono::milliseconds stop_grace = std::chrono::seconds(1))
        : stop_grace_(stop_grace) {}
    ~BackgroundTaskRunner() { Stop(); }
    BackgroundTaskRunner(const BackgroundTaskRunner&) = delete;
    BackgroundTaskRunner& operator=(const BackgroundTaskRunner&) = delete;

    // Queues the task; never blocks on running work. A task's exceptions are
    // swallowed. Throws only when a thread cannot be started. Ignored once
    // stopping began.
    void Post(Task task);

    // Drops the waiting tasks and starts the grace period of the running one
    // without waiting for it (so that other shutdown work can overlap it).
    void BeginStop();
    // BeginStop, then waits for the running task until the grace period has
    // passed, raises its flag and joins the thread. Safe to call twice.
    void Stop();

    // True while the thread exists (tests, diagnostics).
    bool ThreadRunning() const;

private:
    void Loop();

    const std::chrono::milliseconds stop_grace_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;  // the thread left its loop
    std::deque<Task> tasks_;
    CancellationFlag running_stop_;  // the running task's flag
    bool thread_active_ = false;     // the thread is in its loop
    bool stopping_ = false;
    std::chrono::steady_clock::time_point stop_deadline_;
    std::thread thread_;
};

}  // namespace RGSync
