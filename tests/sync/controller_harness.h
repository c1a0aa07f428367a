#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "state/connection_blob.h"
#include "state/document_sync_config_store.h"
#include "support/fake_host.h"
#include "support/manual_sync_clock.h"
#include "support/stepped_executor.h"
#include "support/status_names.h"
#include "sync/sync_controller.h"

namespace RGSync::testing {

// Every wait on another thread is bounded by this; a healthy test never gets
// near it.
inline constexpr std::chrono::seconds kWaitBound{20};

// Counts notifications from other threads and lets the test wait for them.
class Signal {
public:
    void Notify() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWaitBound, [&] { return count_ >= count; });
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t count_ = 0;
};

// Holds a scripted run on a real worker thread until the test opens it, or
// until the run's stop flag is raised (raising it notifies nobody, so the
// flag is polled while waiting). Runs on the stepped worker hold with
// Harness::Hold instead.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // True when opened, false when the run was cancelled (or the bound passed).
    bool Wait(const CancellationFlag& flag) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto give_up = std::chrono::steady_clock::now() + kWaitBound;
        while (!open_ && !IsCancellationRequested(flag) && std::chrono::steady_clock::now() < give_up) {
            changed_.wait_for(lock, std::chrono::milliseconds(1));
        }
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The service part of runs, scripted: each run takes the next handler (a
// successful run that fetches nothing when none is queued) and records its
// input. Handlers run on the worker thread.
class ScriptedRuns {
public:
    using Handler = std::function<void(SyncRunResult&)>;

    void Then(Handler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_.push_back(std::move(handler));
    }
    SyncRunSteps Steps() {
        return [this](SyncRunResult& result) {
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                inputs_.push_back(result.input);
                if (!handlers_.empty()) {
                    handler = std::move(handlers_.front());
                    handlers_.pop_front();
                }
            }
            if (handler) handler(result);
        };
    }
    std::vector<SyncRunInput> Inputs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return inputs_;
    }
    std::vector<std::string> Triggers() const {
        std::vector<std::string> triggers;
        for (const auto& input : Inputs()) triggers.push_back(input.trigger);
        return triggers;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return inputs_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<Handler> handlers_;
    std::vector<SyncRunInput> inputs_;
};

struct RecordedDisconnect {
    std::string reason;
    DocumentSyncConfig config;
};

// Records the disconnects the controller sends in the background.
class DisconnectRecorder {
public:
    DisconnectFunction Function() {
        return [this](const DocumentSyncConfig& config, const std::string& reason) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                sent_.push_back({reason, config});
            }
            signal_.Notify();
        };
    }
    bool WaitFor(size_t count) { return signal_.WaitFor(count); }
    std::vector<RecordedDisconnect> Sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedDisconnect> sent_;
    Signal signal_;
};

inline const char* kBaseUrl = "http://127.0.0.1:40123";
inline const char* kShowId = "show-7";
inline const char* kApiKey = "key-1";

inline DocumentSyncConfig CompleteConfig(bool enabled) {
    DocumentSyncConfig config;
    config.base_url = kBaseUrl;
    config.show_id = kShowId;
    config.api_key = kApiKey;
    config.enabled = enabled;
    return config;
}

inline FixturePayload Device(const std::string& uid, int32_t channel, const std::string& purpose = "Wash") {
    FixturePayload payload;
    payload.vectorworks_uid = uid;
    payload.channel = channel;
    payload.fields = {{"Channel", std::to_string(channel)}, {"Purpose", purpose}};
    return payload;
}

inline ApplyInstruction Instruction(const std::string& id, const std::string& uid,
                                    const std::string& operation = "update_fields") {
    ApplyInstruction instruction;
    instruction.instruction_id = id;
    instruction.vectorworks_uid = uid;
    instruction.operation = operation;
    instruction.field_keys = {"channel"};
    instruction.payload.vectorworks_uid = uid;
    instruction.payload.operation = operation;
    instruction.payload.values = {{"Channel", "42"}};
    return instruction;
}

inline InstructionApplyResult Outcome(const std::string& id, const std::string& uid,
                                      const std::string& status) {
    InstructionApplyResult entry;
    entry.instruction_id = id;
    entry.vectorworks_uid = uid;
    entry.status = InstructionStatusNamed(status);
    return entry;
}

// Where the harness's controller runs its worker jobs: on the stepped
// executor, where a run happens when the test steps it (WaitForNextResult,
// StepToHold), or on a real thread per run, as in the module.
enum class Worker { Stepped, Thread };

// A controller over a FakeHost and a manual clock, with scripted runs (or the
// real service client when `scripted` is false) and recorded disconnects.
// The real client gets discovery limits that leave room for slow
// (sanitized) builds; the show-API limits stay the production ones.
class Harness {
public:
    explicit Harness(bool scripted = true, Worker worker = Worker::Stepped) {
        SyncControllerOptions options;
        options.clock = &clock;
        if (scripted) {
            options.run_steps = runs.Steps();
        } else {
            options.run_steps = [](SyncRunResult& result) {
                ServiceTimeouts timeouts;
                timeouts.discovery = HttpTimeouts{1000, 1000, 2000, 5000};
                PerformSyncRunSteps(result, SyncServiceClient(timeouts));
            };
        }
        options.disconnect = disconnects.Function();
        options.on_result_posted = [this] { posted_.Notify(); };
        if (worker == Worker::Stepped) {
            stepped_ = std::make_shared<SteppedExecutor>();
            options.executor = stepped_;
        }
        controller = std::make_unique<SyncController>(host, std::move(options));
    }
    explicit Harness(Worker worker) : Harness(true, worker) {}
    ~Harness() { controller.reset(); }  // joins the worker before anything it uses goes

    SyncController& sync() { return *controller; }

    void StoreConfig(const DocumentSyncConfig& config) { SaveDocumentSyncConfig(host, config); }
    DocumentSyncConfig Stored() { return LoadDocumentSyncConfig(host); }

    // Until the next run has posted its result (not yet collected): on the
    // stepped worker, the run handed over is run to its end now; false when
    // none was, or (on a thread) when it never posts.
    bool WaitForNextResult() {
        ++expected_results_;
        if (!stepped_) return posted_.WaitFor(expected_results_);
        stepped_->Join();
        return posted_.Count() >= expected_results_;
    }
    // Stepped worker only: runs the run handed over until its scripted
    // handler holds (Hold) or it ends; false when there was none.
    bool StepToHold() { return stepped_ && stepped_->Advance(); }
    // Called by a scripted handler on the stepped worker: the run stops here
    // until the test steps it on.
    void Hold() { stepped_->Pause(); }
    // A run was handed over and has not ended (stepped worker only).
    bool RunHandedOver() const { return stepped_ && stepped_->HasJob(); }

    // Waits for the next result and lets one idle tick collect and process it.
    bool FinishRunOnIdle() {
        if (!WaitForNextResult()) return false;
        controller->OnIdle();
        return true;
    }
    // Starts sync on a stored complete configuration and completes the
    // "start" run, so that the document has its baseline.
    bool StartAndFinish() {
        StoreConfig(CompleteConfig(false));
        controller->StartSync();
        if (!WaitForNextResult()) return false;
        return controller->CollectRunResult();
    }
    // Ticks once and, if that started a run, runs it and collects it: the
    // run's trigger, or "" when the tick started none.
    std::string TickAndFinish() {
        const size_t before = runs.Count();
        controller->OnIdle();
        if (runs.Count() == before && !controller->RunInProgress()) return "";
        if (!WaitForNextResult()) return "timeout";
        controller->CollectRunResult();
        return runs.Triggers().back();
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& message : host.status_messages) texts.push_back(message.text);
        return texts;
    }

    FakeHost host;
    ManualSyncClock clock;
    ScriptedRuns runs;
    DisconnectRecorder disconnects;
    // For scripted runs to hold at and announce themselves with; they outlive
    // the worker whatever way a test ends.
    Gate gate;
    Signal started;
    std::unique_ptr<SyncController> controller;

private:
    std::shared_ptr<SteppedExecutor> stepped_;  // null: a thread per run
    Signal posted_;
    size_t expected_results_ = 0;
};

}  // namespace RGSync::testing
