/*
 * POSIX side of the command-line helpers: an environment lookup, permission bits, whole writes to
 * standard output or error, and publishing a file by writing a new temporary file beside it,
 * syncing it and renaming it over the target. End requests come through an EndSignals pipe that
 * lives as long as the object, and requested() keeps what it has drained.
 */
#include "platform/CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/EndSignals.h"

std::optional<std::string> environmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

int filePermissionBits(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

namespace {

// Loops over partial writes and retries on EINTR; any other failure, or a write of zero bytes,
// gives false.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool publishFile(Platform&, const std::string& path, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    // O_EXCL fails with EEXIST when the name is taken, so up to 100 names built from the pid and a
    // process-wide counter are tried; any other error gives up at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Not "*.prom": the textfile collector reads only those.
        temp = path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // fchmod sets 0644 whatever the umask made of the 0600 creation mode, and fsync runs before
    // the rename.
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

void writeStandard(int stream, const std::string& utf8) {
    const int fd = stream == 2 ? 2 : 1;
    writeAll(fd, utf8);
}

struct EndRequestsHeld::Held {
    EndSignals signals;
    bool seen = false;
};

EndRequestsHeld::EndRequestsHeld() : held_(std::make_unique<Held>()) {}

EndRequestsHeld::~EndRequestsHeld() = default;

bool EndRequestsHeld::requested() {
    // seen stays set, so later calls return true even though take() has emptied the pipe.
    if (held_->signals.take()) held_->seen = true;
    return held_->seen;
}
