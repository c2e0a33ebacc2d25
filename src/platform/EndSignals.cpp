/*
 * Turns the end signals into a readable pipe. The constructor opens a non-blocking pipe, puts its
 * write end where the handler can reach it and installs the handler. take() drains the read end,
 * and the destructor restores the default actions before it closes both ends. When pipe2 fails, no
 * handler is installed and take() returns false.
 */
#include "platform/EndSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
// A global, because a signal handler receives no object; -1 makes the handler write nothing.
volatile sig_atomic_t gWrite = -1;

// Only async-signal-safe calls here: one byte down the pipe.
void onSignal(int) {
    const int saved = errno;
    const int fd = gWrite;
    if (fd >= 0) {
        const char byte = 1;
        // The write end is non-blocking: when the pipe is full the byte is dropped, and a byte
        // already waits to be read.
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

EndSignals::EndSignals() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_ = fds[0];
    write_ = fds[1];
    gWrite = write_;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) sigaction(s, &action, nullptr);
}

EndSignals::~EndSignals() {
    if (read_ < 0) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaction(s, &action, nullptr);
    gWrite = -1;
    close(read_);
    close(write_);
}

bool EndSignals::take() {
    if (read_ < 0) return false;
    char buffer[64];
    bool any = false;
    while (read(read_, buffer, sizeof buffer) > 0) any = true;
    return any;
}
