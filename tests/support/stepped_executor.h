#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sync/run_executor.h"

namespace RGSync::testing {

// Runs the controller's worker job on a thread of its own, one leg at a time:
// the job stops at every pause point (a call of Pause on the worker thread:
// before each request of the simulated service, say, and before it posts its
// result) until the driver lets it go on. The main thread and the worker
// never run at the same time, so the driver (the seeded simulation, the
// controller tests) fixes the whole order of events, while the job still
// runs on a thread that is not the main one.
class SteppedExecutor final : public RunExecutor {
public:
    ~SteppedExecutor() override { Join(); }

    void Start(Job job) override {
        Join();
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        state_ = State::NotStarted;
        ++jobs_;
    }

    // Lets the job run to its next pause point or its end; false when there
    // is no job to run.
    bool Advance() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (state_ == State::NotStarted) {
            state_ = State::Running;
            lock.unlock();
            thread_ = std::thread([this] {
                job_();
                std::lock_guard<std::mutex> done(mutex_);
                job_ = nullptr;
                state_ = State::Finished;
                changed_.notify_all();
            });
            lock.lock();
        } else if (state_ == State::Paused) {
            state_ = State::Running;
            changed_.notify_all();
        } else {
            return false;
        }
        changed_.wait(lock, [this] { return state_ != State::Running; });
        if (state_ == State::Finished) {
            lock.unlock();
            thread_.join();
            lock.lock();
            state_ = State::Idle;
        }
        return true;
    }

    // Runs the job to its end (the controller raised its stop flag first
    // when it is being destroyed).
    void Join() override {
        while (Advance()) {
        }
    }

    // Called by the job at a pause point, on the worker thread.
    void Pause() {
        std::unique_lock<std::mutex> lock(mutex_);
        state_ = State::Paused;
        changed_.notify_all();
        changed_.wait(lock, [this] { return state_ == State::Running; });
    }

    // How many jobs were handed over so far.
    int64_t Jobs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return jobs_;
    }

    // A job was handed over and has not run yet.
    bool JobWaitsToStart() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_ == State::NotStarted;
    }

    bool HasJob() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_ == State::NotStarted || state_ == State::Paused;
    }

private:
    enum class State { Idle, NotStarted, Running, Paused, Finished };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    int64_t jobs_ = 0;
    Job job_;
    std::thread thread_;
};

}  // namespace RGSync::testing
