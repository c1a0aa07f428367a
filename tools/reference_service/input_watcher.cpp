/*
 * Turns SIGTERM, SIGINT and lines of input into calls on a CommandRunner. The signal handler just
 * writes a byte to a process-wide pipe; the watcher's thread polls that pipe, the input and a wake
 * pipe of its own, and cuts the input into lines. The destructor writes to the wake pipe and joins
 * the thread before it closes that pipe.
 */
#include "reference_service/input_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <string>

namespace RGSync::Reference {

namespace {

int g_signal_pipe_write = -1;

// write may be called in a signal handler, where locks and streams may not. errno is restored
// because the interrupted code may be about to read it.
extern "C" void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 's';
    [[maybe_unused]] const ssize_t written = write(g_signal_pipe_write, &byte, 1);
    errno = saved;
}

bool MakePipe(int (&ends)[2]) {
    if (pipe(ends) != 0) {
        return false;
    }
    for (const int end : ends) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    // The handler must not block: with a full pipe its write fails at once, and the unread bytes
    // already there are signal enough.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    return true;
}

}  // namespace

int InstallTerminationSignalPipe() {
    static std::once_flag once;
    static int read_end = -1;
    std::call_once(once, [] {
        int ends[2];
        if (!MakePipe(ends)) {
            return;
        }
        // Set before the handlers are installed, so that no signal finds it at -1.
        g_signal_pipe_write = ends[1];
        read_end = ends[0];
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
    });
    return read_end;
}

InputWatcher::InputWatcher(CommandRunner& runner, int input_fd, int stop_fd) : runner_(runner) {
    if (!MakePipe(wake_pipe_)) {
        throw std::runtime_error("cannot make a pipe");
    }
    thread_ = std::thread([this, input_fd, stop_fd] { Watch(input_fd, stop_fd); });
}

InputWatcher::~InputWatcher() {
    const char byte = 'w';
    [[maybe_unused]] const ssize_t written = write(wake_pipe_[1], &byte, 1);
    thread_.join();
    close(wake_pipe_[0]);
    close(wake_pipe_[1]);
}

void InputWatcher::Watch(int input_fd, int stop_fd) {
    std::string pending;
    bool input_open = input_fd >= 0;
    while (true) {
        pollfd watched[3] = {{wake_pipe_[0], POLLIN, 0}, {stop_fd, POLLIN, 0}, {input_open ? input_fd : -1, POLLIN, 0}};
        if (poll(watched, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            runner_.Stop();
            return;
        }
        // Checked first, so that a destructor waiting in join ends the thread without a Stop.
        if (watched[0].revents != 0) {
            return;
        }
        if (watched[1].revents != 0) {
            runner_.Stop();
            return;
        }
        if (watched[2].revents == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t count = read(input_fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A last line without a newline still counts. After that poll gets -1, which it ignores;
        // an ended input would be reported as ready again and again.
        if (count <= 0) {
            if (!pending.empty()) {
                runner_.AddLine(std::move(pending), "stdin");
                pending.clear();
            }
            runner_.EndOfInput();
            input_open = false;
            continue;
        }
        pending.append(buffer, static_cast<size_t>(count));
        size_t line_end = 0;
        // A read can end in mid-line: after "sta" and "tus\nqu" the runner gets "status", and "qu"
        // stays pending.
        while ((line_end = pending.find('\n')) != std::string::npos) {
            runner_.AddLine(pending.substr(0, line_end), "stdin");
            pending.erase(0, line_end + 1);
        }
    }
}

}  // namespace RGSync::Reference
