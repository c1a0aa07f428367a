#pragma once

#include <thread>

#include "reference_service/command_runner.h"

namespace RGSync::Reference {

// The read end of a pipe that receives one byte at every SIGTERM and SIGINT
// (handlers installed once per process; SIGPIPE is ignored from then on).
// -1 when the pipe cannot be made.
int InstallTerminationSignalPipe();

// On a thread of its own: feeds the lines read from `input_fd` to the
// runner (the end of input included) and turns a byte on `stop_fd` into
// CommandRunner::Stop. Either descriptor may be -1 (not watched). The
// destructor ends and joins the thread; it closes neither descriptor.
class InputWatcher {
public:
    InputWatcher(CommandRunner& runner, int input_fd, int stop_fd);
    ~InputWatcher();
    InputWatcher(const InputWatcher&) = delete;
    InputWatcher& operator=(const InputWatcher&) = delete;

private:
    void Watch(int input_fd, int stop_fd);

    CommandRunner& runner_;
    int wake_pipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace RGSync::Reference
