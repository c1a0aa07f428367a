#pragma once

// A program of the build run as a child process, for tests of the programs
// themselves: their command line, exit status and output. Standard output
// and standard error are read together; standard input is empty.
//
//   ChildProcess service({RGSYNC_REFERENCE_SERVICE_PROGRAM, "--no-stdin"});
//   ASSERT_TRUE(service.WaitForOutput("READY ", std::chrono::seconds(30)));
//   service.Signal(SIGTERM);
//   EXPECT_EQ(service.Wait(std::chrono::seconds(30)), 0);

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace RGSync {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments) {
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        if (failed != 0) {
            close(output[0]);
            throw std::runtime_error("cannot start " + arguments.at(0));
        }
        output_fd_ = output[0];
    }

    ~ChildProcess() {
        if (!status_) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (output_fd_ >= 0) close(output_fd_);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads the output until it holds `text`; false when `timeout` passed or
    // the output ended first.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (output_.find(text) == std::string::npos) {
            if (!ReadSome(deadline)) return false;
        }
        return true;
    }

    void Signal(int signal_number) {
        if (!status_) kill(pid_, signal_number);
    }

    // Reads the output to its end and answers the exit status (128 plus the
    // signal's number when a signal ended the program). A program still
    // running after `timeout` is killed, which answers 128 + SIGKILL.
    int Wait(std::chrono::milliseconds timeout) {
        if (status_) return *status_;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (ReadSome(deadline)) {
        }
        if (output_fd_ >= 0) kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *status_;
    }

    const std::string& Output() const { return output_; }

private:
    // Reads what is there; false at the end of the output or the deadline.
    bool ReadSome(std::chrono::steady_clock::time_point deadline) {
        if (output_fd_ < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{output_fd_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0) return errno == EINTR;
        if (polled == 0) return false;
        char buffer[4096];
        const ssize_t got = read(output_fd_, buffer, sizeof buffer);
        if (got < 0) return errno == EINTR;
        if (got == 0) {
            close(output_fd_);
            output_fd_ = -1;
            return false;
        }
        output_.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::string output_;
    std::optional<int> status_;
};

}  // namespace RGSync
