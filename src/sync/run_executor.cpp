/*
 * Runs one job at a time on its own thread.
 */
#include "sync/run_executor.h"

#include <utility>

namespace RGSync {

ThreadRunExecutor::~ThreadRunExecutor() {
    Join();
}

void ThreadRunExecutor::Start(Job job) {
    // Assigning over a still joinable std::thread would terminate the process.
    Join();
    thread_ = std::thread(std::move(job));
}

void ThreadRunExecutor::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace RGSync
