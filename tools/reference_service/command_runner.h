#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "reference_service/commands.h"
#include "reference_service/event_log.h"
#include "reference_service/show_model.h"

namespace RGSync::Reference {

// Runs the commands of the desktop user in order, from the --script file and
// from stdin alike. A wait command holds back every command after it until
// its condition holds (or its timeout passes); the show's changes wake it.
class CommandRunner {
public:
    CommandRunner(ReferenceShow& show, std::string show_id, EventLog& log);
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Queues one line; `origin` names it in error messages ("script:3", "stdin").
    void AddLine(std::string line, std::string origin);
    // No more lines will come: Run returns once the queued ones are done.
    void EndOfInput();
    // Run returns as soon as possible, cutting a wait short.
    void Stop();

    // Until "quit", Stop, or the end of input with every queued command done.
    void Run();

private:
    struct Signal {
        std::mutex mutex;
        std::condition_variable changed;
        bool show_changed = false;
        bool stopped = false;
        bool end_of_input = false;
        std::deque<std::pair<std::string, std::string>> lines;  // line, origin
    };
    struct PendingWait {
        Command command;
        int64_t sync_target = 0;
        std::optional<std::chrono::steady_clock::time_point> deadline;
        std::string label;
    };
    enum class Step { Continue, Quit };

    Step Execute(const std::string& line, const std::string& origin);
    void Queued(const QueueResult& result, const std::string& origin);
    bool WaitHolds(const PendingWait& wait) const;

    ReferenceShow& show_;
    const std::string show_id_;
    EventLog& log_;
    std::shared_ptr<Signal> signal_;  // shared with the show's change listener
    std::optional<PendingWait> wait_;  // touched by Run's thread only
};

}  // namespace RGSync::Reference
