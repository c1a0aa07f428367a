/*
 * Runs queued command lines one at a time on the thread that calls Run, while other threads may
 * add lines, end the input or stop it. They meet in Signal, whose mutex guards the queue and flags
 * and whose condition variable wakes Run. Execute parses a line and acts on the show; for a wait
 * command it only records a PendingWait, which Run then settles before it takes another line.
 * Outcomes, including errors in a line, go to the event log and do not end the run.
 */
#include "reference_service/command_runner.h"

#include <utility>

#include "reference_service/show_text.h"

namespace RGSync::Reference {

CommandRunner::CommandRunner(ReferenceShow& show, std::string show_id, EventLog& log)
    : show_(show), show_id_(std::move(show_id)), log_(log), signal_(std::make_shared<Signal>()) {
    // The listener holds its own reference to the Signal and does not capture this, so a call
    // still in progress while the runner is destroyed has valid state to write to.
    show_.SetChangeListener([signal = signal_] {
        {
            const std::lock_guard<std::mutex> lock(signal->mutex);
            signal->show_changed = true;
        }
        // Notifying after the lock is released spares the woken thread from blocking at once on
        // the same mutex.
        signal->changed.notify_all();
    });
}

CommandRunner::~CommandRunner() {
    show_.SetChangeListener({});
}

void CommandRunner::AddLine(std::string line, std::string origin) {
    {
        const std::lock_guard<std::mutex> lock(signal_->mutex);
        signal_->lines.emplace_back(std::move(line), std::move(origin));
    }
    signal_->changed.notify_all();
}

void CommandRunner::EndOfInput() {
    {
        const std::lock_guard<std::mutex> lock(signal_->mutex);
        signal_->end_of_input = true;
    }
    signal_->changed.notify_all();
}

void CommandRunner::Stop() {
    {
        const std::lock_guard<std::mutex> lock(signal_->mutex);
        signal_->stopped = true;
    }
    signal_->changed.notify_all();
}

// The mutex is held only while Signal is read or changed. It is released around calls into the
// show, because the change listener locks it too and a change reported on this thread would
// deadlock.
void CommandRunner::Run() {
    std::unique_lock<std::mutex> lock(signal_->mutex);
    while (!signal_->stopped) {
        // A pending wait comes before the queue, which is what holds back the lines behind it.
        if (wait_) {
            // Clear the flag before looking, so that a change made while we
            // look is not lost.
            signal_->show_changed = false;
            lock.unlock();
            const bool holds = WaitHolds(*wait_);
            // The condition wins over the deadline: a wait that holds when checked is DONE even if
            // its time has passed. With timeout=0 the condition is still checked once.
            const bool expired = !holds && wait_->deadline && std::chrono::steady_clock::now() >= *wait_->deadline;
            if (holds || expired) {
                log_.Line((holds ? "DONE " : "TIMEOUT ") + wait_->label);
                wait_.reset();
            }
            lock.lock();
            if (!wait_) {
                continue;
            }
            // Waking settles nothing by itself. The loop goes round, checks the condition again
            // and only then logs DONE or TIMEOUT; after Stop it leaves without logging either.
            const auto woken = [this] { return signal_->stopped || signal_->show_changed; };
            if (wait_->deadline) {
                signal_->changed.wait_until(lock, *wait_->deadline, woken);
            } else {
                signal_->changed.wait(lock, woken);
            }
            continue;
        }
        if (!signal_->lines.empty()) {
            // The line is moved out before unlocking, as other threads may append to the queue
            // while it runs.
            auto [line, origin] = std::move(signal_->lines.front());
            signal_->lines.pop_front();
            lock.unlock();
            const Step step = Execute(line, origin);
            lock.lock();
            // Lines still queued behind a quit are not run.
            if (step == Step::Quit) {
                return;
            }
            continue;
        }
        // Looked at only once the queue is empty and no wait is pending, so the end of input never
        // drops work.
        if (signal_->end_of_input) {
            return;
        }
        signal_->changed.wait(lock, [this] {
            return signal_->stopped || signal_->end_of_input || !signal_->lines.empty();
        });
    }
}

bool CommandRunner::WaitHolds(const PendingWait& wait) const {
    if (wait.command.kind == CommandKind::WaitSync) {
        // At least, not equal: several syncs may complete between two checks.
        return show_.Counters().syncs_completed >= wait.sync_target;
    }
    return show_.AllInstructionsAcknowledged();
}

void CommandRunner::Queued(const QueueResult& result, const std::string& origin) {
    if (result.instruction) {
        log_.Line("QUEUED " + DescribeInstruction(*result.instruction));
    } else {
        log_.Line("ERROR " + origin + ": " + Printable(result.error));
    }
}

// Called without the Signal mutex held. A line that cannot be split or parsed is logged with its
// origin and skipped; only quit ends the run.
CommandRunner::Step CommandRunner::Execute(const std::string& line, const std::string& origin) {
    const std::optional<std::vector<std::string>> words = SplitCommandWords(line);
    if (!words) {
        log_.Line("ERROR " + origin + ": unterminated quote");
        return Step::Continue;
    }
    if (words->empty() || (*words)[0].starts_with('#')) {
        return Step::Continue;
    }
    std::string error;
    const std::optional<Command> command = ParseCommand(*words, error);
    if (!command) {
        log_.Line("ERROR " + origin + ": " + Printable(error));
        return Step::Continue;
    }
    switch (command->kind) {
        case CommandKind::Update:
            Queued(show_.QueueUpdate(command->fixture, command->assignments), origin);
            break;
        case CommandKind::Move:
            // The geometry keys are fields of the mapping like any other.
            Queued(show_.QueueUpdate(command->fixture, command->assignments), origin);
            break;
        case CommandKind::Delete:
            Queued(show_.QueueDelete(command->fixture), origin);
            break;
        case CommandKind::Create:
            Queued(show_.QueueCreate(command->symbol_name, command->assignments), origin);
            break;
        case CommandKind::Status:
            for (const std::string& status_line : DescribeShow(show_, show_id_)) {
                log_.Line(status_line);
            }
            break;
        case CommandKind::WaitSync:
        case CommandKind::WaitAck: {
            PendingWait wait{*command, 0, std::nullopt, ""};
            if (command->kind == CommandKind::WaitSync) {
                // The base of a relative count is read when the command runs, not when its line
                // was queued. With 5 syncs completed, +2 waits for 7, while a plain 3 already
                // holds.
                wait.sync_target = command->sync_count + (command->relative ? show_.Counters().syncs_completed : 0);
                wait.label = "wait-sync " + std::to_string(wait.sync_target);
            } else {
                wait.label = "wait-ack";
            }
            if (command->timeout) {
                // The timeout likewise starts now, so time spent in the queue does not count
                // against it.
                wait.deadline = std::chrono::steady_clock::now() + *command->timeout;
            }
            log_.Line("WAITING " + wait.label);
            wait_ = std::move(wait);
            break;
        }
        case CommandKind::Echo:
            log_.Line("ECHO " + Printable(command->text));
            break;
        case CommandKind::Help:
            // Leaves out the final newline of the help text, which is handed to the log as one
            // entry.
            log_.Line(std::string_view(kCommandHelp).substr(0, std::string_view(kCommandHelp).size() - 1));
            break;
        case CommandKind::Quit:
            return Step::Quit;
    }
    return Step::Continue;
}

}  // namespace RGSync::Reference
