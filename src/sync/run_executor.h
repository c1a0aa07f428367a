#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace RGSync {

// Where the controller runs the network part of a sync run (its worker job).
// The module runs each job on a thread of its own; a program that drives the
// controller step by step (a simulation) decides itself when a job runs.
//
// Start is called on the main thread, only when the previous job has ended or
// after Join. The job posts the run's result to the controller when it ends;
// it must not run on the main thread while the main thread waits for that
// result (it never waits), but it may run there after Join has begun.
class RunExecutor {
public:
    using Job = std::function<void()>;

    virtual ~RunExecutor() = default;

    // Hands the job over. Throws when it cannot be started; the job then
    // never runs.
    virtual void Start(Job job) = 0;
    // Returns once the job handed over last has ended (or never will run:
    // a job dropped here must not be run later). Called by the controller
    // when it collects a result, before the next Start and when it is
    // destroyed, after raising the run's stop flag.
    virtual void Join() = 0;
};

// A thread per job, joined by Join and by the destructor.
class ThreadRunExecutor final : public RunExecutor {
public:
    ThreadRunExecutor() = default;
    ~ThreadRunExecutor() override;
    ThreadRunExecutor(const ThreadRunExecutor&) = delete;
    ThreadRunExecutor& operator=(const ThreadRunExecutor&) = delete;

    void Start(Job job) override;
    void Join() override;

private:
    std::thread thread_;
};

}  // namespace RGSync
