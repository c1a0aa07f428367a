#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "seeded_random.h"

namespace RGSyncSim {

// The fallible calls of the plug-in, host calls and transport calls alike,
// numbered in the order they are made. One call can be chosen to fail (the
// transient torture mode fails call k alone, the persistent one call k and
// every later call of the same name), or each call fails by chance (the
// seeded workload), and every call is checked to come from the right thread.
class CallFaults {
public:
    explicit CallFaults(uint64_t seed) : random_(seed ^ 0xCA11FA17ULL) {}

    // Fails the call with this number (1 = the first after the count was
    // reset), and when `persistent` every later call of the same name too;
    // 0 fails none.
    void FailCallNumber(int64_t number, bool persistent = false) {
        std::lock_guard<std::mutex> lock(mutex_);
        fail_number_ = number;
        persistent_ = persistent;
        persistent_name_.clear();
        repeated_failures_ = 0;
    }
    // The name of the chosen call once it failed (the persistent mode).
    std::string PersistentName() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return persistent_name_;
    }
    // Calls that failed again after the chosen one (the persistent mode).
    int64_t RepeatedFailures() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return repeated_failures_;
    }
    // The chance in 1000 that a host call fails; 0 stops these faults.
    void SetHostPermille(uint32_t permille) {
        std::lock_guard<std::mutex> lock(mutex_);
        host_permille_ = permille;
    }
    void ResetCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ = 0;
    }
    int64_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

    // A host call: counted; true when it must fail. Host calls come from the
    // host's main thread only.
    bool HostCallFails(std::string_view name) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::this_thread::get_id() != main_thread_)
            violations_.push_back("host call " + std::string(name) + " off the main thread");
        if (record_names_) names_.emplace_back(name);
        const bool fails = Chosen(name) || refused_.contains(name) ||
                           (host_permille_ > 0 && random_.Below(1000) < host_permille_);
        if (fails)
            trace_.push_back("  host call #" + std::to_string(count_) + " " + std::string(name) + " refused");
        return fails;
    }
    // A transport call: counted; true when it must fail.
    bool TransportCallFails(std::string_view endpoint) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string name = "transport " + std::string(endpoint);
        if (record_names_) names_.push_back(name);
        return Chosen(name);
    }

    // Keeps the name of every call from now on (the torture's counting run).
    void RecordNames() {
        std::lock_guard<std::mutex> lock(mutex_);
        record_names_ = true;
        names_.clear();
    }
    std::vector<std::string> Names() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }
    // Refuses every call of these names until the set is cleared (a host
    // that keeps refusing, e.g. settings writes on a full disk).
    void RefuseCalls(std::set<std::string, std::less<>> names) {
        std::lock_guard<std::mutex> lock(mutex_);
        refused_ = std::move(names);
    }

    void SetMainThread(std::thread::id id) {
        std::lock_guard<std::mutex> lock(mutex_);
        main_thread_ = id;
    }
    std::vector<std::string> TakeViolations() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(violations_, {});
    }
    std::vector<std::string> TakeTrace() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(trace_, {});
    }

private:
    // Counts the call; true when it is the chosen one, or (persistent) one
    // of the same name after it. The mutex is held.
    bool Chosen(std::string_view name) {
        if (++count_ == fail_number_) {
            if (persistent_) persistent_name_ = std::string(name);
            return true;
        }
        if (persistent_name_.empty() || name != persistent_name_) return false;
        ++repeated_failures_;
        return true;
    }

    mutable std::mutex mutex_;
    SeededRandom random_;
    std::thread::id main_thread_;
    int64_t count_ = 0;
    int64_t fail_number_ = 0;
    bool persistent_ = false;
    std::string persistent_name_;
    int64_t repeated_failures_ = 0;
    uint32_t host_permille_ = 0;
    std::set<std::string, std::less<>> refused_;
    bool record_names_ = false;
    std::vector<std::string> names_;
    std::vector<std::string> violations_;
    std::vector<std::string> trace_;
};

}  // namespace RGSyncSim
